#!/usr/bin/env node
// "Fluido" against the real programs, the console before ÷ after a change side by
// side in one run: a virtual camera and `kamora --server` on loopback, each page
// served by a loopback proxy in front of the server, every overlay, "Quente" and
// the four scopes on. Prints, per picture size: pictures drawn ÷ the feed's rate
// (counted from X-Frame by a second viewer), the main thread's time per picture,
// its long tasks (over 50 ms) and the camera-to-screen delay the card shows; at
// 1920 × 1080 a held arrow key released → the stop request leaving the page, with
// every tool on ÷ with none (no overlay, "Neutro"; the two in alternate blocks)
// and ÷ with the live view stopped; and, after the sizes, the delay's
// p95 over the first and the tenth minute of one long run of the page after.
// The 1024 × 680 run has a CPU load beside it: two processes (one per core)
// hashing in a loop, standing in for a test suite running on the same machine.
// KAMORA_BENCH_WITHOUT_PASS=1 adds a third page at 1920 × 1080 (see withoutPass).
// Usage: node bench/console/fluid-bench.js [seconds=30] [soak-minutes=10] [before-rev] [WxH ...]
//   (needs kamora and kamora-vcam built and `npm ci` in tests/web; 127.0.233.x)
'use strict';
const { spawn } = require('child_process');
const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');
const web = path.join(__dirname, '..', '..', 'tests', 'web');
const { launchBrowser } = require(path.join(web, 'lib', 'browser'));
const { binary, post, startProgram } = require(path.join(web, 'lib', 'procs'));
const { until } = require(path.join(web, 'lib', 'until'));
const {
  frameCounter, pageAt, pageProxy, installProbes, browserThreads, browserCpu, percentile, servedPage, releases, spread, delaySplit, treeCpuMs,
} = require('./pages');

const SECONDS = Math.min(Math.max(Number(process.argv[2]) || 30, 5), 600);
const SOAK_MIN = Math.min(Math.max(Number(process.argv[3] ?? 10), 0), 60);
const BEFORE = process.argv[4] || '1b074b7';
const NET = '127.0.233';
const CAM = `${NET}.1`, HOST = `${NET}.2`;
const ONLY = process.argv.slice(5);
const RUNS = [
  { size: '1920x1080', seconds: Math.max(SECONDS, 60), keys: true },
  { size: '1024x680', seconds: SECONDS, load: true },
  { size: '640x426', seconds: SECONDS },
].filter((r) => !ONLY.length || ONLY.includes(r.size));
// A p95 of 30 presses was nearly their slowest: figures of a few ms moved the
// ratio past its target from one run to the next. 60, with the p50 beside.
const PRESSES = 60;
// With every tool on and with none, side by side: blocks of presses taken in
// turn, so that the machine getting busier or quieter during the run weighs on
// both alike. 6 blocks of 20 each way; KAMORA_BENCH_KEY_BLOCKS asks for more (the
// p95 of a few ms moves with a handful of late presses).
const BLOCKS = Math.min(Math.max(Number(process.env.KAMORA_BENCH_KEY_BLOCKS) || 6, 1), 50), BLOCK = 20;

// The programs for one picture size: camera, server, connected; stopped by close().
async function rig(size) {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'kamora-fluid-'));
  const cam = await startProgram(binary('kamora-vcam'), ['--ip', CAM, '--mac', '02:00:00:00:00:01', '--lv-size', size],
    `http://${CAM}:15740/vcam/state`);
  const server = await startProgram(binary('kamora'), ['--server', '--host', HOST, '--port', '8080'],
    `http://${HOST}:8080/status`, { cwd: work });
  const reply = await post(`http://${HOST}:8080/connect?ip=${CAM}&mac=02:00:00:00:00:01`);
  if (!reply.body.includes('conectado')) throw new Error('connect: ' + reply.body);
  return { close: async () => { await server.stop(); await cam.stop(); fs.rmSync(work, { recursive: true, force: true }); } };
}


// Two processes, one per core, hashing for as long as they run.
function cpuLoad() {
  const code = "const c=require('crypto');const b=Buffer.alloc(65536);for(;;)c.createHash('sha256').update(b).digest();";
  const procs = [0, 1].map(() => spawn(process.execPath, ['-e', code], { stdio: 'ignore' }));
  return () => procs.forEach((p) => p.kill('SIGKILL'));
}

async function openFluid(browser, url) {
  const page = await browser.newPage();
  await page.goto(url + '/');
  await page.evaluate(() => localStorage.setItem('kamora.fluido', '1'));
  await page.reload();
  await page.evaluate(installProbes);
  await page.click('#lvbtn');
  await page.waitForFunction(() => document.querySelectorAll('#looks canvas').length === 6, null, { timeout: 20000 });
  await tools(page, true);
  return page;
}

const probeAt = (page) => page.evaluate(() => ({
  shown: window.probe.shown.length, delays: window.probe.delays.length, longTasks: window.probe.longTasks.length,
  now: performance.now(),
}));

// The machine's CPU ticks, idle and all, from /proc/stat; and the share busy between two.
function machineIdle() {
  if (!fs.existsSync('/proc/stat')) return null;
  const f = fs.readFileSync('/proc/stat', 'utf8').split('\n')[0].trim().split(/\s+/).slice(1).map(Number);
  return { idle: f[3] + f[4], all: f.reduce((a, b) => a + b, 0) };
}
function machineBusy(a, b) { return a && b ? 1 - (b.idle - a.idle) / (b.all - a.all) : NaN; }

// Fluido for `seconds` after a 5 s warm-up: rates, main-thread cost, long tasks, delays.
async function measureFluid(page, counter, seconds) {
  await page.waitForTimeout(5000); // fixed windows: this measures rates over time
  const a = await probeAt(page);
  const f0 = counter.frame, cpu0 = browserThreads(process.pid), idle0 = machineIdle();
  await page.waitForTimeout(seconds * 1000);
  const f1 = counter.frame, cpu1 = browserThreads(process.pid);
  const r = await page.evaluate((from) => ({
    shown: window.probe.shown.slice(from.shown),
    delays: window.probe.delays.slice(from.delays).map((d) => d.ms),
    longTasks: window.probe.longTasks.filter((t) => t.at >= from.now).map((t) => t.ms),
    size: document.getElementById('view').width + 'x' + document.getElementById('view').height,
  }), a);
  const drawn = r.shown.length / seconds, feed = (f1 - f0) / seconds;
  // The browser's CPU per picture drawn: the page's main thread, the picture
  // worker, and everything else (decoding, compositing, the network, ...).
  const used = browserCpu(cpu0, cpu1);
  const cpu = used && r.shown.length ? { main: used.main / r.shown.length, worker: used.worker / r.shown.length, rest: used.rest / r.shown.length } : null;
  if (used && r.shown.length && process.env.KAMORA_BENCH_THREADS) {
    // Where "other threads" goes: the busiest threads by process type and name.
    const top = Object.entries(used.byThread).sort((x, y) => y[1] - x[1]).slice(0, 12);
    console.log('  threads, ms a picture drawn: ' + top.map(([k, ms]) => `${k} ${(ms / r.shown.length).toFixed(1)}`).join(', '));
    const stage = (k) => r.shown.filter((p) => p.times && p.times[k] !== undefined).map((p) => p.times[k]);
    const q = (l) => `${percentile(l, 0.5).toFixed(1)}/${percentile(l, 0.95).toFixed(1)}`;
    const busy = machineBusy(idle0, machineIdle());
    console.log(`  decode p50/p95 ${q(stage('decode'))} ms, worker's work ${q(r.shown.filter((p) => p.work).map((p) => p.work))} ms; machine busy ${(busy * 100).toFixed(0)}%`);
    const split = delaySplit(r.shown);
    if (split) console.log(`  delay by step, p50/p95 ms: ${split}`);
  }
  // The picture worker says where it left pictures out (the page before does not).
  const ends = [r.shown[0], r.shown[r.shown.length - 1]].map((p) => (p && p.dropped) || null);
  const drops = ends[0] && ends[1] ? Object.keys(ends[1]).map((k) => `${k} ${ends[1][k] - ends[0][k]}`).join(', ') : null;
  return {
    drawn, feed, ratio: feed > 0 ? drawn / feed : 0, size: r.size, drops, cpu,
    main: percentile(r.shown.map((p) => p.main), 0.5),
    delayP50: percentile(r.delays, 0.5), delayP95: percentile(r.delays, 0.95),
    longTasks: r.longTasks.length, longest: r.longTasks.length ? Math.max(...r.longTasks) : 0,
  };
}

async function keyRelease(page) { return spread(await releases(page, PRESSES)); }

// Every overlay and "Quente" (on), or none and "Neutro"; waits for two pictures
// drawn after the change.
async function tools(page, on) {
  for (const t of ['peaking', 'zebra', 'false', 'mlut']) await page.click(`[data-m="${t}"]`);
  await page.click(`#looks > div:nth-child(${on ? 3 : 1}) canvas`);
  const n = await page.evaluate(() => window.probe.shown.length);
  await until(() => page.evaluate(() => window.probe.shown.length), 5000, (k) => k >= n + 2, 'two pictures after the change');
}

// The releases with every tool on and with none, in alternate blocks; the page
// starts and ends with every tool on.
async function keysSideBySide(page) {
  const on = [], bare = [];
  for (let b = 0; b < BLOCKS; b++) {
    on.push(...await releases(page, BLOCK));
    await tools(page, false);
    bare.push(...await releases(page, BLOCK));
    await tools(page, true);
  }
  return { on: spread(on), bare: spread(bare) };
}

// KAMORA_BENCH_WITHOUT_PASS: a third page at 1920 × 1080, the page after with the
// picture worker's overlays' pass left out (the settings still on, so the rest of
// the chain runs as with every tool on): what the pass's own work costs the key
// release, and how far the figures of the same chain move within one run.
const OVERLAYS_CALL = 'paintOverlays(frame.data, w, s, read.bgrx);';
function withoutPass(page) {
  const text = String(page);
  if (text.split(OVERLAYS_CALL).length !== 2) throw new Error('the page after has no single overlays\' pass to leave out');
  return Buffer.from(text.replace(OVERLAYS_CALL, ''));
}

async function main() {
  const before = pageAt(BEFORE), after = servedPage();
  const pages = [['before', before], ['after', after]];
  if (process.env.KAMORA_BENCH_WITHOUT_PASS) pages.push(['after without the overlays\' pass', withoutPass(after)]);
  const browser = await launchBrowser({ viewport: { width: 1400, height: 1000 } });
  const f = (v, d = 2) => (Number.isFinite(v) ? v.toFixed(d) : 'n/a');
  const results = {};
  try {
    for (const run of RUNS) {
      const programs = await rig(run.size);
      const counter = frameCounter(`http://${HOST}:8080/liveview.mjpg`);
      const shown = pages.filter((page, i) => i < 2 || run.keys);
      const proxies = [];
      for (const [i, [, page]] of shown.entries()) proxies.push(await pageProxy(HOST, 8081 + i, page, `http://${HOST}:8080`));
      const stopLoad = run.load ? cpuLoad() : () => {};
      try {
        for (const [i, [name]] of shown.entries()) {
          const proxy = proxies[i];
          const page = await openFluid(browser, proxy.url);
          const m = await measureFluid(page, counter, run.seconds);
          if (run.keys) {
            const keys = await keysSideBySide(page);
            m.keysOn = keys.on;
            m.keysBare = keys.bare;
            await page.click('#lvbtn');
            m.keysOff = await keyRelease(page);
          }
          await page.close();
          results[`${run.size}_${name}`] = m;
          console.log(`${m.size} ${name}${run.load ? ' (CPU load beside)' : ''}: ${f(m.drawn)} drawn/s of ${f(m.feed)} = ${f(m.ratio, 3)}; ` +
            `main thread ${f(m.main)} ms a picture; long tasks ${m.longTasks} in ${run.seconds} s (longest ${f(m.longest, 0)} ms); ` +
            `delay p50 ${f(m.delayP50, 0)} p95 ${f(m.delayP95, 0)} ms` + (m.drops ? `; left out by the worker: ${m.drops}` : '') +
            (m.cpu ? `; browser CPU per picture drawn: main thread ${f(m.cpu.main, 1)}, worker ${f(m.cpu.worker, 1)}, other threads ${f(m.cpu.rest, 1)} ms` : '') +
            (run.keys ? `; key release → stop p95 ${f(m.keysOn.p95, 1)} ms with every tool on, ${f(m.keysBare.p95, 1)} ms with none ` +
              `(ratio ${f(m.keysOn.p95 / m.keysBare.p95)}), ${f(m.keysOff.p95, 1)} ms with the view stopped (ratio ${f(m.keysOn.p95 / m.keysOff.p95)}); ` +
              `p50 ${f(m.keysOn.p50, 1)} / ${f(m.keysBare.p50, 1)} / ${f(m.keysOff.p50, 1)} ms ` +
              `(${m.keysOn.n} / ${m.keysBare.n} / ${m.keysOff.n} presses; on and none in alternate blocks of ${BLOCK})` : ''));
        }
      } finally {
        stopLoad();
        counter.req.destroy();
        for (const p of proxies) await p.close();
        await programs.close();
      }
    }
    if (SOAK_MIN > 0) {
      const programs = await rig('1920x1080');
      const proxy = await pageProxy(HOST, 8082, after, `http://${HOST}:8080`);
      try {
        const page = await openFluid(browser, proxy.url);
        const t0 = await page.evaluate(() => performance.now());
        // Each minute's feed and how busy the machine was, to tell a delay that
        // grows from a machine that got busier.
        const counter = frameCounter(`http://${HOST}:8080/liveview.mjpg`);
        const minutes = [];
        for (let k = 0; k < SOAK_MIN; k++) {
          const f0 = counter.frame, idle0 = machineIdle(), ours0 = treeCpuMs(process.pid);
          await page.waitForTimeout(60000); // a soak: wall time is the point
          const idle1 = machineIdle(), ours1 = treeCpuMs(process.pid);
          // The benchmark's own programs' share of the machine, and the rest's.
          const ours = idle0 && ours0 !== null ? (ours1 - ours0) / ((idle1.all - idle0.all) * 10) : NaN;
          minutes.push({ feed: counter.frame - f0, busy: machineBusy(idle0, idle1), ours, oursMs: ours0 !== null ? ours1 - ours0 : NaN });
        }
        counter.req.destroy();
        const minute = (k) => page.evaluate(([start, k]) => window.probe.delays.filter((d) => d.at >= start + (k - 1) * 60000 && d.at < start + k * 60000).map((d) => d.ms), [t0, k]);
        // The workers' own time for each picture drawn in minute k, and its delay
        // by step: a cost that grows shows here even while the delay follows the
        // machine's load.
        const shownIn = (k) => page.evaluate(([start, k]) => window.probe.shown
          .filter((p) => p.at >= start + (k - 1) * 60000 && p.at < start + k * 60000)
          .map((p) => ({ times: p.times, work: p.work, marks: p.marks })), [t0, k]);
        if (process.env.KAMORA_BENCH_THREADS) {
          for (let k = 1; k <= SOAK_MIN; k++) {
            const d = await minute(k), shown = await shownIn(k);
            const decode = shown.filter((p) => p.times && p.times.decode !== undefined).map((p) => p.times.decode);
            const work = shown.filter((p) => p.work).map((p) => p.work);
            console.log(`  minute ${k}: drawn ${d.length} of ${minutes[k - 1].feed}, delay p50 ${f(percentile(d, 0.5), 0)} p95 ${f(percentile(d, 0.95), 0)} ms, ` +
              `decode p50 ${f(percentile(decode, 0.5), 1)} ms, worker's work p50 ${f(percentile(work, 0.5), 1)} ms, machine busy ${(minutes[k - 1].busy * 100).toFixed(0)}% ` +
              `(this benchmark's programs ${(minutes[k - 1].ours * 100).toFixed(0)}%, the rest ${((minutes[k - 1].busy - minutes[k - 1].ours) * 100).toFixed(0)}%; ` +
              // The same work each picture: more CPU a picture is a slower machine, not more work.
              `their CPU ${f(minutes[k - 1].oursMs / d.length, 1)} ms a picture drawn)`);
            const split = delaySplit(shown);
            if (split) console.log(`    by step, p50/p95 ms: ${split}`);
          }
        }
        const first = await minute(1), last = await minute(SOAK_MIN);
        const p1 = percentile(first, 0.95), pN = percentile(last, 0.95);
        const longTasks = await page.evaluate((s) => window.probe.longTasks.filter((t) => t.at >= s).length, t0);
        console.log(`1920x1080 after, ${SOAK_MIN} min: delay p95 minute 1 ${f(p1, 0)} ms (${first.length} pictures), ` +
          `minute ${SOAK_MIN} ${f(pN, 0)} ms (${last.length} pictures), difference ${f(pN - p1, 0)} ms; long tasks ${longTasks}`);
        results.soak = { p1, pN, longTasks };
        await page.close();
      } finally {
        await proxy.close();
        await programs.close();
      }
    }
  } finally {
    await browser.close();
  }
  const r = (k) => results[k] || {};
  console.log('RESULT ' + ['1920x1080', '1024x680', '640x426'].map((s) => `ratio_${s}_before=${f(r(`${s}_before`).ratio, 3)} ratio_${s}_after=${f(r(`${s}_after`).ratio, 3)}`).join(' ') +
    ` long_before=${r('1920x1080_before').longTasks} long_after=${r('1920x1080_after').longTasks}` +
    ` keys_on_after=${f((r('1920x1080_after').keysOn || {}).p95, 1)} keys_bare_after=${f((r('1920x1080_after').keysBare || {}).p95, 1)}` +
    ` keys_off_after=${f((r('1920x1080_after').keysOff || {}).p95, 1)}` +
    ` delay_p95_after=${f(r('1920x1080_after').delayP95, 0)} delay_p95_before=${f(r('1920x1080_before').delayP95, 0)}` +
    (results.soak ? ` soak_p95_first=${f(results.soak.p1, 0)} soak_p95_last=${f(results.soak.pN, 0)}` : ''));
}

main().catch((e) => { console.log(String(e && e.stack ? e.stack : e)); process.exitCode = 1; });
