import test from 'node:test';
import assert from 'node:assert/strict';
import { BASE_DOMAIN, GUARD, PANEL, makePage, makeStorage } from './page.mjs';

const START = `${PANEL}/app/quenth?standalone=1&sv=1.0.0.2`;
const BOUNCE_KEY = 'kavet.scope.bounce';

// Runs the guard once on a top-level page; returns the page.
function visit(href, opts = {}) {
  const { start, ...rest } = { start: START, ...opts };
  const page = makePage({ href, ...rest });
  if (start !== undefined) page.win.__KV_PANEL_URL = start;
  page.run(GUARD);
  return page;
}

test('scopeTarget decisions', async (t) => {
  const { win } = visit(`${PANEL}/app/quenth`);
  const scopeTarget = win.__kvScopeTarget;
  assert.equal(typeof scopeTarget, 'function');
  const cases = [
    // [name, start, here, referrer, expected]
    ['launcher "/"', START, `${PANEL}/`, '', START],
    ['launcher without a slash', START, PANEL, '', START],
    ['launcher /index.html', START, `${PANEL}/index.html`, '', START],
    ['launcher /index.htm', START, `${PANEL}/index.htm`, '', START],
    ['launcher /home with a query and hash', START, `${PANEL}/home?tab=2#x`, '', START],
    ['start written back as the parser does', `HTTPS://${PANEL.slice('https://'.length).toUpperCase()}:443/app/quenth`, `${PANEL}/`, '', `${PANEL}/app/quenth`],
    ['launcher with next', START, `${PANEL}/?next=/app/other`, '', ''],
    ['launcher with a bare keep key', START, `${PANEL}/home?login`, '', ''],
    ['launcher with ticket', START, `${PANEL}/?ticket=abc`, '', ''],
    ['launcher with kavet_sso', START, `${PANEL}/?kavet_sso=1`, '', ''],
    ['keep key only in the hash', START, `${PANEL}/#next=x`, '', START],
    ['path under /api/', START, `${PANEL}/api/sso/session?x=1`, '', ''],
    ['other host', START, `https://www.${BASE_DOMAIN}/`, '', ''],
    ['other scheme', START, PANEL.replace('https:', 'http:') + '/', '', ''],
    ['other port', START, `${PANEL}:8443/`, '', ''],
    ['own panel', START, `${PANEL}/app/quenth`, `${PANEL}/home`, ''],
    ['inside own panel', START, `${PANEL}/app/quenth/settings`, `${PANEL}/`, ''],
    ['own panel name as a prefix only', START, `${PANEL}/app/quenthx`, '', ''],
    ['browser panel may show the launcher', `${PANEL}/app/browser`, `${PANEL}/`, '', ''],
    ['start without a panel name', `${PANEL}/app/`, `${PANEL}/`, '', ''],
    ['start outside /app/', `${PANEL}/other`, `${PANEL}/`, '', ''],
    ['start deeper than the panel', `${PANEL}/app/quenth/x`, `${PANEL}/app/quenth/y`, '', ''],
    ['start deeper than the panel, launcher', `${PANEL}/app/quenth/x`, `${PANEL}/`, '', `${PANEL}/app/quenth/x`],
    ['reached from the launcher', START, `${PANEL}/app/other`, `${PANEL}/home`, START],
    ['reached from "/"', START, `${PANEL}/profile`, `${PANEL}/`, START],
    ['referrer on another host', START, `${PANEL}/app/other`, `https://www.${BASE_DOMAIN}/home`, ''],
    ['referrer not a launcher page', START, `${PANEL}/app/other`, `${PANEL}/app/third`, ''],
    ['referrer unparsable', START, `${PANEL}/app/other`, 'home', ''],
    ['referrer with keep key on here', START, `${PANEL}/app/other?redirect=1`, `${PANEL}/home`, ''],
    ['start unparsable', 'panel', `${PANEL}/`, '', ''],
    ['here unparsable', START, '/', '', ''],
    ['opaque origins are not the same', 'data:text/html,/app/x', 'data:text/html,/', '', ''],
  ];
  for (const [name, start, here, referrer, expected] of cases) {
    await t.test(name, () => assert.equal(scopeTarget(start, here, referrer), expected));
  }
  await t.test('non-string input', () => {
    assert.equal(scopeTarget(undefined, null, {}), '');
  });
});

test('guard run on a page load', async (t) => {
  const cases = [
    // [name, href, opts, expected replacements]
    ['main window on the launcher goes back', `${PANEL}/`, {}, [START]],
    ['launcher with next stays', `${PANEL}/?next=/x`, {}, []],
    ['api path stays', `${PANEL}/api/auth/refresh`, {}, []],
    ['other host stays', `https://www.${BASE_DOMAIN}/`, {}, []],
    ['in a frame stays', `${PANEL}/`, { inFrame: true }, []],
    ['browser panel stays', `${PANEL}/`, { start: `${PANEL}/app/browser` }, []],
    ['reached from /home goes back', `${PANEL}/app/other`, { referrer: `${PANEL}/home` }, [START]],
    ['no panel address', `${PANEL}/`, { start: undefined }, []],
    ['panel address not a string', `${PANEL}/`, { start: 5 }, []],
    ['empty panel address', `${PANEL}/`, { start: '' }, []],
    ['unreadable referrer counts as none', `${PANEL}/app/other`, { referrer: () => { throw new Error('x'); } }, []],
    ['unreadable referrer, launcher page', `${PANEL}/`, { referrer: () => { throw new Error('x'); } }, [START]],
  ];
  for (const [name, href, opts, expected] of cases) {
    await t.test(name, () => {
      const page = visit(href, opts);
      assert.deepEqual(page.replaced, expected);
      assert.equal(page.win.__KV_SCOPE_GUARD__, true);
      assert.equal(typeof page.win.__kvScopeTarget, 'function');
    });
  }
});

test('loaded twice in one document the guard acts once', () => {
  const page = visit(`${PANEL}/`);
  page.run(GUARD);
  assert.deepEqual(page.replaced, [START]);
  assert.equal(JSON.parse(page.win.sessionStorage.getItem(BOUNCE_KEY)).n, 1);
});

test('bounce record in session storage', async (t) => {
  await t.test('a fourth bounce within 15 s is not made', () => {
    const storage = makeStorage();
    let now = 1_000_000;
    const made = [];
    for (let i = 0; i < 4; i++, now += 4000) {
      made.push(visit(`${PANEL}/`, { storage, now }).replaced.length);
    }
    assert.deepEqual(made, [1, 1, 1, 0]);
    const rec = JSON.parse(storage.map.get(BOUNCE_KEY));
    assert.deepEqual(rec, { n: 3, t: 1_008_000 });
    // Once the window has passed, the count starts over.
    assert.deepEqual(visit(`${PANEL}/`, { storage, now: 1_008_000 + 15000 }).replaced, [START]);
    assert.deepEqual(JSON.parse(storage.map.get(BOUNCE_KEY)), { n: 1, t: 1_023_000 });
  });

  const now = 5_000_000;
  const cases = [
    // [name, stored text, bounce made, stored n afterwards]
    ['no record', null, true, 1],
    ['recent record', JSON.stringify({ n: 2, t: now - 14999 }), true, 3],
    ['record just outside the window', JSON.stringify({ n: 2, t: now - 15000 }), true, 1],
    ['record full', JSON.stringify({ n: 3, t: now - 1 }), false, 3],
    ['fractional n taken as an integer', JSON.stringify({ n: 2.9, t: now }), true, 3],
    ['n not a number', JSON.stringify({ n: '9', t: now }), true, 1],
    ['t not a number', JSON.stringify({ n: 9, t: String(now) }), true, 1],
    ['not an object', '17', true, 1],
  ];
  for (const [name, stored, made, n] of cases) {
    await t.test(name, () => {
      const storage = makeStorage();
      if (stored !== null) storage.map.set(BOUNCE_KEY, stored);
      const page = visit(`${PANEL}/`, { storage, now });
      assert.deepEqual(page.replaced, made ? [START] : []);
      assert.equal(JSON.parse(storage.map.get(BOUNCE_KEY)).n, n);
    });
  }
});

test('unusable session storage falls back to the kvb counter', async (t) => {
  const withKvb = (k) => `${START}&kvb=${k}`;
  for (const mode of ['throw-access', 'throw-get', 'throw-set']) {
    await t.test(`${mode}: the third bounce is not made`, () => {
      const storage = mode === 'throw-access' ? mode : makeStorage(mode);
      const first = visit(`${PANEL}/`, { storage });
      assert.deepEqual(first.replaced, [withKvb(1)]);
      const second = visit(`${PANEL}/?kvb=1`, { storage });
      assert.deepEqual(second.replaced, [withKvb(2)]);
      const third = visit(`${PANEL}/?kvb=2`, { storage });
      assert.deepEqual(third.replaced, []);
    });
  }
  await t.test('count found after "&"', () => {
    const page = visit(`${PANEL}/home?x=1&kvb=1`, { storage: 'throw-access' });
    assert.deepEqual(page.replaced, [withKvb(2)]);
  });
  await t.test('kvb replaces an existing value of the target', () => {
    const page = visit(`${PANEL}/`, { storage: 'throw-access', start: `${PANEL}/app/quenth?kvb=7` });
    assert.deepEqual(page.replaced, [`${PANEL}/app/quenth?kvb=1`]);
  });
  await t.test('a failing navigation does not break the page', () => {
    visit(`${PANEL}/`, { storage: 'throw-access', replaceThrows: true });
    visit(`${PANEL}/`, { replaceThrows: true });
  });
});
