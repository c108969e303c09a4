// trust_root_ca CA.der: adds the certificate to the current user's root store, as a user
// who trusts a CA would. The sign-in client tests' CA goes in once, before those tests run:
// adding certificates while other processes of the prefix verify chains makes them fail.
// The prefix is made fresh for each run and must hold no other CA of this name: Wine picks an
// issuer by its name, so roots that share one make chains fail at random.
#include <windows.h>
#include <wincrypt.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: trust_root_ca CA.der\n", stderr);
    return 2;
  }
  std::string path = argv[1];
  if (path.starts_with("/")) path = "Z:" + path;
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string der = ss.str();
  if (der.empty()) {
    std::fprintf(stderr, "trust_root_ca: cannot read %s\n", path.c_str());
    return 1;
  }
  HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"Root");
  if (!store) {
    std::fprintf(stderr, "trust_root_ca: cannot open the root store (%lu)\n", GetLastError());
    return 1;
  }
  PCCERT_CONTEXT cert = CertCreateCertificateContext(X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()),
                                                     static_cast<DWORD>(der.size()));
  if (!cert) {
    std::fprintf(stderr, "trust_root_ca: not a certificate (%lu)\n", GetLastError());
    CertCloseStore(store, 0);
    return 1;
  }
  const BOOL added = CertAddCertificateContextToStore(store, cert, CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
  const DWORD err = GetLastError();
  CertFreeCertificateContext(cert);
  CertCloseStore(store, 0);
  if (!added) {
    std::fprintf(stderr, "trust_root_ca: cannot add the certificate (%lu)\n", err);
    return 1;
  }
  return 0;
}
