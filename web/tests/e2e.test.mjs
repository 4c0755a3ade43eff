// The web page in Debian's chromium, headless, against a kelvor-server this test starts on a
// free port serving the built page: a typed point and date show the API's declination, a click on
// the map picks the place under it, the language switches, and bad input shows the server's
// reason and no number.
//
// Environment: KELVOR_SERVER (the program), KELVOR_WEB_DIST (the built page),
// KELVOR_WEB_NODE_MODULES (where npm ci installed playwright-core); KELVOR_CHROMIUM optionally.
// Exit status 77 (skipped) when node's packages or chromium are missing.
import { spawn } from "node:child_process";
import { existsSync } from "node:fs";
import { join } from "node:path";
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { findChromium, launch } from "./browser.mjs";

const server = process.env.KELVOR_SERVER;
const dist = process.env.KELVOR_WEB_DIST;
const nodeModules = process.env.KELVOR_WEB_NODE_MODULES;
// Where every prerequisite was installed for it (./scripts/test sets KELVOR_WEB_REQUIRED=1), a
// missing one is a failure, not a reason to skip.
const skip = (reason) => {
  console.log(`${process.env.KELVOR_WEB_REQUIRED === "1" ? "FAIL" : "SKIP"}: ${reason}`);
  process.exit(process.env.KELVOR_WEB_REQUIRED === "1" ? 1 : 77);
};
if (Number(process.versions.node.split(".")[0]) < 18) {
  skip(`playwright-core needs Node.js 18 or later, this is ${process.version}`);
}
const chromiumPath = findChromium();
if (!chromiumPath) {
  skip("no chromium on PATH (apt-get install chromium, or set KELVOR_CHROMIUM)");
}
if (!nodeModules || !existsSync(join(nodeModules, "playwright-core"))) {
  skip("playwright-core is not installed (build the kelvor_web target)");
}
if (!server || !existsSync(server) || !dist || !existsSync(join(dist, "index.html"))) {
  console.error("KELVOR_SERVER and KELVOR_WEB_DIST must name the server and the built page");
  process.exit(1);
}

// Starts kelvor-server on port 0 and resolves with its base URL from the line it writes.
function startServer() {
  const child = spawn(server, ["--listen", "127.0.0.1:0", "--web-dir", dist], { stdio: ["ignore", "ignore", "pipe"] });
  return new Promise((resolve, reject) => {
    let text = "";
    const timer = setTimeout(() => reject(new Error(`kelvor-server wrote no listening line: ${text}`)), 20000);
    child.stderr.on("data", (chunk) => {
      text += chunk;
      const m = /kelvor-server: listening on (http:\/\/\S+?)\/?\n/.exec(text);
      if (m) {
        clearTimeout(timer);
        resolve({ child, base: m[1] });
      }
    });
    child.on("exit", (code) => reject(new Error(`kelvor-server exited with ${code}: ${text}`)));
  });
}

let srv;
let browser;
let base;

async function api(path, params) {
  const response = await fetch(`${base}/api/v1/${path}?${new URLSearchParams(params)}`);
  return { status: response.status, body: await response.json() };
}

// Opens the page with the given query and browser locale and waits for its first result.
async function open(query = "", locale = "en-GB", viewport = { width: 1280, height: 800 }) {
  const context = await browser.newContext({ locale, viewport });
  const page = await context.newPage();
  const problems = [];
  page.on("pageerror", (e) => problems.push(e.message));
  // A request the page cancels because a newer one replaced it ends as ERR_ABORTED.
  page.on("requestfailed", (r) => {
    if (r.failure()?.errorText !== "net::ERR_ABORTED") problems.push(`request failed: ${r.url()}`);
  });
  page.on("request", (r) => {
    if (!r.url().startsWith(base)) problems.push(`request off the server: ${r.url()}`);
  });
  await page.goto(`${base}/${query}`);
  await page.waitForSelector("body[data-seq='1']");
  return { context, page, problems };
}

// Submits the form and waits for the answer after it.
async function submit(page, action) {
  const seq = Number(await page.getAttribute("body", "data-seq"));
  await action();
  await page.waitForSelector(`body[data-seq='${seq + 1}']`);
}

before(async () => {
  srv = await startServer();
  base = srv.base;
  browser = await launch(nodeModules, chromiumPath);
});

after(async () => {
  await browser?.close();
  if (srv) {
    const exited = new Promise((resolve) => srv.child.on("exit", resolve));
    srv.child.kill("SIGTERM");
    await exited;
  }
});

describe("kelvor-server's web page", () => {
  test("a typed point and date show the declination and elements of the API", async () => {
    const { context, page, problems } = await open("?lang=en");
    // Each case: the text typed, the date; the API gets the same text.
    const cases = [
      { lat: "33 54 12.5 S", lon: "18°25′E", date: "1995-03-15" },
      { lat: "64.1", lon: "-21.9", date: "2026-06-01" },
      { lat: "39°54′N", lon: "116°23′E", date: "1900-01-01" },
    ];
    for (const c of cases) {
      await page.fill("#lat", c.lat);
      await page.fill("#lon", c.lon);
      await page.fill("#date", c.date);
      await submit(page, () => page.click("#calculate"));
      const { status, body: want } = await api("field", { lat: c.lat, lon: c.lon, date: c.date, height: "0", height_ref: "msl", model: "auto" });
      assert.equal(status, 200, JSON.stringify(want));
      const shown = await page.textContent("#declination");
      const value = Number(await page.getAttribute("#declination", "data-value"));
      assert.equal(value, want.declination, `${c.lat} ${c.lon} ${c.date}`);
      // The text: the magnitude to 0.01° and its sense.
      const m = /^([\d.]+)° ([EW])$/.exec(shown);
      assert.ok(m, `declination text ${shown}`);
      assert.ok(Math.abs(Number(m[1]) - Math.abs(want.declination)) <= 0.005 + 1e-12, `${shown} vs ${want.declination}`);
      assert.equal(m[2], want.declination >= 0 ? "E" : "W");
      for (const key of ["inclination", "total_intensity", "horizontal_intensity", "north", "east", "down"]) {
        const cell = await page.getAttribute(`#elements tr[data-key=${key}] td`, "data-value");
        assert.equal(Number(cell), want[key], key);
      }
      assert.equal(Number(await page.getAttribute(".marker", "data-lat")), want.latitude);
      assert.equal(Number(await page.getAttribute(".marker", "data-lon")), want.longitude);
    }
    assert.deepEqual(problems, []);
    await context.close();
  });

  test("the map, the plot, the diagram and the bearing are drawn from the API's answers", async () => {
    const { context, page, problems } = await open("?lang=en&lat=47.6062&lon=-122.3321&date=2026-06-01");
    await page.waitForSelector("#map[data-grid-state=ready]");
    assert.ok(Number(await page.getAttribute("#map", "data-isogon-segments")) > 500);
    assert.equal(await page.locator("#map path.isogon.agonic").count(), 1);
    assert.ok((await page.locator("#map path.land").getAttribute("d")).length > 10000, "coastlines drawn");
    await page.waitForSelector("#history path.series-line");
    const want = (await api("field", { lat: "47.6062", lon: "-122.3321", date: "2026-06-01" })).body;
    const label = await page.textContent("#diagram-declination");
    const minutes = Math.round(want.declination * 60);
    assert.equal(label, `Declination ${Math.floor(minutes / 60)}°${String(minutes % 60).padStart(2, "0")}′ E`);
    await page.fill("#magnetic", "N45E");
    await page.fill("#bearing-from", "1980-06-01");
    await page.click("#bearing-form button[type=submit]");
    const b = (await api("bearing", { lat: "47.6062", lon: "-122.3321", height: "0", height_ref: "msl", model: "auto",
      magnetic: "N45E", from: "1980-06-01", to: "2026-06-01" })).body;
    await page.waitForFunction((text) => document.getElementById("true-bearing")?.textContent.startsWith(text),
      `${b.true_bearing.toFixed(2)}°`);
    assert.ok((await page.textContent("#magnetic-now")).startsWith(`${b.magnetic_bearing.toFixed(2)}°`));
    assert.deepEqual(problems, []);
    await context.close();
  });

  test("a click on the map picks the place under it", async () => {
    const { context, page } = await open("?lang=en&date=2026-06-01");
    await page.locator("#map").scrollIntoViewIfNeeded();
    for (const [lat, lon] of [[-25, 134], [60, -100], [-10, -60]]) {
      const point = await page.evaluate(([a, o]) => window.kelvorPage.clientPointOf(a, o), [lat, lon]);
      await submit(page, () => page.mouse.click(point.x, point.y));
      const typedLat = Number(await page.inputValue("#lat"));
      const typedLon = Number(await page.inputValue("#lon"));
      // One screen pixel is about 0.4° on a 1280-pixel-wide page.
      assert.ok(Math.abs(typedLat - lat) < 0.5 && Math.abs(typedLon - lon) < 0.5, `${typedLat} ${typedLon}`);
      const want = (await api("field", { lat: String(typedLat), lon: String(typedLon), date: "2026-06-01" })).body;
      assert.equal(Number(await page.getAttribute("#declination", "data-value")), want.declination);
      assert.equal(Number(await page.getAttribute(".marker", "data-lat")), typedLat);
    }
    // Off the globe (the map's corner) nothing is picked.
    const box = await page.locator("#map").boundingBox();
    const before = await page.inputValue("#lat");
    await page.mouse.click(box.x + 3, box.y + 3);
    await submit(page, () => page.click("#calculate"));
    assert.equal(await page.inputValue("#lat"), before);
    await context.close();
  });

  test("the language follows the browser and the switch", async () => {
    const zh = await open("", "zh-CN");
    assert.equal(await zh.page.textContent("#results-title"), "地磁场");
    assert.equal(await zh.page.getAttribute("html", "lang"), "zh-CN");
    assert.match(await zh.page.textContent("#declination"), /^[\d.]+° [东西]$/);
    await zh.page.click("button[data-lang=en]");
    assert.equal(await zh.page.textContent("#results-title"), "The field");
    assert.equal(await zh.page.textContent("label[for], legend"), "Place");
    await zh.context.close();

    const en = await open("", "en-US");
    assert.equal(await en.page.textContent("#calculate"), "Calculate");
    await en.page.click("button[data-lang=zh]");
    assert.equal(await en.page.textContent("#calculate"), "计算");
    assert.equal(await en.page.textContent("#elements tr[data-key=inclination] th"), "磁倾角 (I)");
    assert.equal(await en.page.getAttribute("button[data-lang=zh]", "aria-pressed"), "true");
    await en.context.close();
  });

  test("bad input shows the server's reason and no number", async () => {
    const { context, page } = await open("?lang=en");
    for (const [lat, lon, date] of [["95", "10", "2026-06-01"], ["north", "10", "2026-06-01"], ["10", "10", "1899-12-31"]]) {
      await page.fill("#lat", lat);
      await page.fill("#lon", lon);
      await page.fill("#date", date);
      await submit(page, () => page.click("#calculate"));
      const { status, body } = await api("field", { lat, lon, date, height: "0", height_ref: "msl", model: "auto" });
      assert.equal(status, 400);
      assert.ok(await page.isVisible("#error"));
      assert.equal(await page.textContent("#error"), `Cannot compute: ${body.error.message}`);
      assert.ok(await page.isHidden("#summary"));
      assert.ok(await page.isHidden("#elements"));
      assert.equal(await page.locator("#diagram > *, #history > *, #bearing-result > *").count(), 0, "nothing left of the last place");
      assert.equal(await page.getAttribute(".marker", "visibility"), "hidden");
    }
    await context.close();
  });

  test("the page fits a phone's width and a desktop's", async () => {
    for (const viewport of [{ width: 390, height: 844 }, { width: 1280, height: 800 }]) {
      const { context, page } = await open("?lang=zh", "en-GB", viewport);
      await page.waitForSelector("#map[data-grid-state=ready]");
      const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
      assert.ok(overflow <= 0, `${viewport.width} px: ${overflow} px too wide`);
      await context.close();
    }
  });
});
