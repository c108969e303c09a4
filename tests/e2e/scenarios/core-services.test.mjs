// The framework's core services as the panel page in the main window reaches them through the
// command channel: app identity, window and webview queries, path helpers, the services this
// program has no objects for, and the core commands the capability does not grant.
import assert from 'node:assert/strict';
import { test, before, after } from 'node:test';

import * as e2e from '../lib/harness.mjs';
import { invoke, refused, resolved, rejected } from '../lib/acl.mjs';

let fx;
let app;
let panel;

before(async () => {
  fx = await e2e.startFixture();
  app = e2e.startProgram({ name: 'core-services' });
  panel = await e2e.waitForLoad(fx, (r) => r.page === 'panel');
});
after(() => e2e.stopAll());

const call = (cmd, args) => invoke(fx, panel.client, cmd, args);

test('the panel page is the application\'s own page', { timeout: 60000 }, async () => {
  assert.deepEqual(await call('kavet_app_ready'), resolved(null));
});

test('app service: the program\'s identity', { timeout: 60000 }, async () => {
  const cases = [
    ['plugin:app|name', {}, resolved('Kavet-quenth')],
    ['plugin:app|version', {}, resolved('1.0.0')],
    ['plugin:app|identifier', {}, resolved('io.kavet.desktop.quenth')],
    ['plugin:app|supports_multiple_windows', {}, resolved(true)],
    ['plugin:app|bundle_type', {}, resolved(null)],
  ];
  for (const [cmd, args, want] of cases) assert.deepEqual(await call(cmd, args), want, cmd);
  const fw = await call('plugin:app|webshell_version');
  assert.equal(fw.ok, true, JSON.stringify(fw));
  assert.equal(typeof fw.value, 'string');
});

test('window and webview services answer for the calling window', { timeout: 60000 }, async () => {
  const win = await app.window({ title: 'Quenth' });
  assert.deepEqual(await call('plugin:window|title'), resolved(e2e.windowTitle(win.id)));
  assert.deepEqual(await call('plugin:window|inner_size'), resolved({ width: win.width, height: win.height }));
  assert.deepEqual(await call('plugin:window|inner_size'), resolved({ width: 1280, height: 800 }));
  assert.deepEqual(await call('plugin:window|get_all_windows'), resolved(['main']));
  assert.deepEqual(await call('plugin:window|is_maximized'), resolved(false));
  assert.deepEqual(await call('plugin:window|is_visible'), resolved(true));
  assert.deepEqual(await call('plugin:window|scale_factor'), resolved(1));
  assert.deepEqual(await call('plugin:webview|get_all_webviews'),
                   resolved([{ label: 'main', windowLabel: 'main' }]));
  assert.deepEqual(await call('plugin:webview|webview_size'), resolved({ width: 1280, height: 800 }));
  // A query names another window by label; one that does not exist is an error, not the caller.
  assert.deepEqual(await call('plugin:window|title', { label: 'main' }), resolved(e2e.windowTitle(win.id)));
  assert.deepEqual(await call('plugin:window|title', { label: 'nope' }), rejected('window not found: nope'));
  const monitors = await call('plugin:window|available_monitors');
  assert.equal(monitors.ok, true, JSON.stringify(monitors));
  assert.deepEqual(monitors.value.map((m) => m.size), [{ width: 1600, height: 1000 }]);
  assert.deepEqual(await call('plugin:webview|internal_toggle_devtools'),
                   rejected('developer tools are not available in this program'));
});

test('path service', { timeout: 60000 }, async () => {
  const cases = [
    ['plugin:path|join', { paths: ['a', 'b', 'c.txt'] }, resolved('a/b/c.txt')],
    ['plugin:path|join', { paths: ['a', 1] }, rejected('invalid args `paths` for command `join`: expected a list of strings')],
    ['plugin:path|basename', { path: '/x/y/report.pdf', ext: '.pdf' }, resolved('report')],
    ['plugin:path|dirname', { path: '/x/y/report.pdf' }, resolved('/x/y')],
    ['plugin:path|extname', { path: '/x/y/report.pdf' }, resolved('pdf')],
    ['plugin:path|is_absolute', { path: 'x/y' }, resolved(false)],
    ['plugin:path|normalize', { path: '/x/./y/../z' }, resolved('/x/z')],
    ['plugin:path|basename', {}, rejected('invalid args `path` for command `basename`: command basename missing required key path')],
  ];
  for (const [cmd, args, want] of cases) assert.deepEqual(await call(cmd, args), want, `${cmd} ${JSON.stringify(args)}`);
  // The program's own data folder, under the private HOME the sandbox gave it.
  const data = await call('plugin:path|resolve_directory', { directory: 'appData' });
  assert.equal(data.ok, true, JSON.stringify(data));
  assert.match(data.value, /\/io\.kavet\.desktop\.quenth$/);
});

test('services with no objects in this program say so', { timeout: 60000 }, async () => {
  for (const [service, cmd] of [['menu', 'new'], ['tray', 'new'], ['image', 'new'], ['resources', 'close'],
                                ['menu', 'append']]) {
    assert.deepEqual(await call(`plugin:${service}|${cmd}`),
                     rejected(`the ${service} service is not supported by this program: it has no ${service} objects`),
                     `${service}|${cmd}`);
  }
});

test('commands outside the granted table are refused before any handler', { timeout: 60000 }, async () => {
  for (const cmd of ['plugin:window|set_size', 'plugin:window|close', 'plugin:window|set_title',
                     'plugin:webview|clear_all_browsing_data', 'plugin:nothing|here', 'kavet_no_such_command',
                     'plugin:app|Name']) {
    assert.deepEqual(await call(cmd, { value: 1 }), refused(cmd), cmd);
  }
  // Refused means no effect: the window kept its title and size.
  assert.deepEqual(await call('plugin:window|inner_size'), resolved({ width: 1280, height: 800 }));
  // Granted names that nobody answers are "not found".
  for (const cmd of ['tuvo_devtools', 'tuvo_private_window', 'tuvo_set_options']) {
    assert.deepEqual(await call(cmd), rejected(`Command ${cmd} not found`), cmd);
  }
});

test('only POSTs with an Origin are calls', { timeout: 60000 }, async (t) => {
  // A GET (what an <img> or a link would send) runs nothing, whatever the command.
  const got = await fx.pageEval(`fetch('kv-ipc://localhost/plugin%3Aapp%7Cname').then(
      async (r) => ({ status: r.status, text: await r.text() }), (e) => ({ error: String(e) }))`,
                                { client: panel.client });
  t.diagnostic(`GET answer: ${JSON.stringify(got)}`);
  assert.notDeepEqual(got, { status: 200, text: '"Kavet-quenth"' }, JSON.stringify(got));
  assert.ok(got.error || got.status === 403, JSON.stringify(got));
  // The window is still there and answering.
  assert.deepEqual(await call('plugin:app|name'), resolved('Kavet-quenth'));
  assert.ok(app.alive);
});

// Every core key the command table grants, by service.
const GRANTED = {
  app: ['bundle_type', 'identifier', 'name', 'register_listener', 'remove_listener', 'supports_multiple_windows',
        'version', 'webshell_version'],
  event: ['emit', 'emit_to', 'listen', 'unlisten'],
  image: ['from_bytes', 'from_path', 'new', 'rgba', 'size'],
  menu: ['append', 'create_default', 'get', 'insert', 'is_checked', 'is_enabled', 'items', 'new', 'popup', 'prepend',
         'remove', 'remove_at', 'set_accelerator', 'set_as_app_menu', 'set_as_help_menu_for_nsapp',
         'set_as_window_menu', 'set_as_windows_menu_for_nsapp', 'set_checked', 'set_enabled', 'set_icon', 'set_text',
         'text'],
  path: ['basename', 'dirname', 'extname', 'is_absolute', 'join', 'normalize', 'resolve', 'resolve_directory'],
  resources: ['close'],
  tray: ['get_by_id', 'new', 'remove_by_id', 'set_icon', 'set_icon_as_template', 'set_icon_with_as_template',
         'set_menu', 'set_show_menu_on_left_click', 'set_temp_dir_path', 'set_title', 'set_tooltip', 'set_visible'],
  webview: ['get_all_webviews', 'internal_toggle_devtools', 'webview_position', 'webview_size'],
  window: ['activity_name', 'available_monitors', 'current_monitor', 'cursor_position', 'get_all_windows',
           'inner_position', 'inner_size', 'internal_toggle_maximize', 'is_always_on_top', 'is_closable',
           'is_decorated', 'is_enabled', 'is_focused', 'is_fullscreen', 'is_maximizable', 'is_maximized',
           'is_minimizable', 'is_minimized', 'is_resizable', 'is_visible', 'monitor_from_point', 'outer_position',
           'outer_size', 'primary_monitor', 'scale_factor', 'scene_identifier', 'theme', 'title'],
};

test('every granted core key has a service that answers it', { timeout: 60000 }, async () => {
  const keys = Object.entries(GRANTED).flatMap(([s, cmds]) => cmds.map((c) => `plugin:${s}|${c}`));
  assert.equal(keys.length, 92);
  const unanswered = [];
  for (const key of keys) {
    // No arguments: an argument error is an answer too; what must not come back is a refusal
    // (the table and the service disagree) or "not found" (granted, yet no service has it).
    const r = await call(key, {});
    if (!r.ok && (r.error === refused(key).error || r.error === `Command ${key} not found`)) unanswered.push(`${key}: ${r.error}`);
  }
  assert.deepEqual(unanswered, []);
  // The sweep toggled the maximised state once; put it back.
  if ((await call('plugin:window|is_maximized')).value) await call('plugin:window|internal_toggle_maximize');
});
