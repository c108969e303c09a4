// The sign-in directory that the platform's desktop apps of one user share, the device lock
// in it ("device.lock") and the signed-out stamp ("signed-out-at").
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "net/fs.hpp"

namespace kavet::signin {

// KAVET_SIGNIN_DIR when set and not empty; else XDG_RUNTIME_DIR (or the temporary folder)
// joined with "kavet-signin-" and the eight hex digits of home_hash($HOME). Computed afresh
// on every call.
std::filesystem::path signin_dir();

// The low 32 bits of the 64-bit FNV-1a hash of the bytes; nullopt hashes nothing.
std::uint32_t home_hash(std::optional<std::string_view> home);

// The system's temporary folder: TMPDIR when set and not empty, else /tmp.
std::filesystem::path temp_folder();

// True when the directory sits directly in the temporary folder, which other users can write
// to as well. Such a directory is created private (0700) and used only while it is a real
// directory owned by this user.
bool in_shared_temp_folder(const std::filesystem::path& directory);

// Creates the directory with all missing parents and checks it is fit to use; the error is
// the system's message, or a text saying why the directory was refused.
std::expected<void, std::string> prepare_signin_dir(const std::filesystem::path& directory);

// A held device lock; releasing or dropping it removes the lock file once, and only the very
// file it created: a lock that another process took over (judged stale) is not removed.
class DeviceLock {
 public:
  DeviceLock() = default;
  explicit DeviceLock(std::filesystem::path path, std::optional<platform::FileStamp> created = std::nullopt)
      : path_(std::move(path)), created_(created), held_(true) {}
  DeviceLock(DeviceLock&& other) noexcept;
  DeviceLock& operator=(DeviceLock&& other) noexcept;
  DeviceLock(const DeviceLock&) = delete;
  DeviceLock& operator=(const DeviceLock&) = delete;
  ~DeviceLock();

  void release();
  bool held() const { return held_; }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  std::optional<platform::FileStamp> created_;
  bool held_ = false;
};

// A lock file this old (wall clock now minus its modification time, in nanoseconds) was left
// by a holder that died: strictly more than 20 s. A negative age (modified in the future) is
// never stale.
bool lock_age_is_stale(std::int64_t age_ns);

struct LockFailure {
  enum class Kind { error, timed_out };
  Kind kind = Kind::timed_out;
  std::string message;  // empty for a time-out
};

// Takes "device.lock" in the directory: create-new with the process id; a lock file whose
// modification time is more than 20 s in the past is stale and taken over at once; otherwise
// polls every 40 ms until the time-out.
std::expected<DeviceLock, LockFailure> acquire_device_lock(const std::filesystem::path& directory,
                                                           std::chrono::nanoseconds timeout);

void release_device_lock(DeviceLock& lock);

// The stamp in "signed-out-at"; 0 when the file is missing, unreadable or garbled.
std::int64_t read_signed_out_at(const std::filesystem::path& directory);

// The stamp text rule: white space around an optionally signed decimal 64-bit integer.
std::int64_t parse_signed_out_at(std::string_view text);

// The next stamp: the greater of now and previous + 1, so stamps strictly increase.
std::int64_t next_signed_out_stamp(std::int64_t previous, std::int64_t now);

// Stamps a sign-out: creates the directory if needed, then writes next_signed_out_stamp of
// the current stamp and now_ms(). Gives the value written, or nullopt when writing failed
// (which the callers ignore).
std::optional<std::int64_t> write_signed_out_stamp(const std::filesystem::path& directory);

}  // namespace kavet::signin
