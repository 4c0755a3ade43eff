// Screenshots of the page at a desktop and a phone width, in English and Chinese.
// Usage: node screenshot.mjs BASE_URL OUT_DIR NODE_MODULES_DIR
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { findChromium, launch } from "./browser.mjs";

const [base, outDir, nodeModules] = process.argv.slice(2);
if (!base || !outDir || !nodeModules) {
  console.error("usage: node screenshot.mjs BASE_URL OUT_DIR NODE_MODULES_DIR");
  process.exit(2);
}
const executable = findChromium();
if (!executable) {
  console.error("screenshot.mjs: no chromium found (install Debian's chromium or set KELVOR_CHROMIUM)");
  process.exit(1);
}
mkdirSync(outDir, { recursive: true });
const browser = await launch(nodeModules, executable);
const shots = [
  { name: "web-en-1280", width: 1280, height: 800, locale: "en-GB", full: true },
  { name: "web-zh-1280", width: 1280, height: 800, locale: "zh-CN", full: true },
  { name: "web-en-phone", width: 390, height: 844, locale: "en-US", full: true },
  { name: "web-en-1280-top", width: 1280, height: 800, locale: "en-GB", full: false },
];
for (const s of shots) {
  const context = await browser.newContext({ viewport: { width: s.width, height: s.height }, locale: s.locale });
  const page = await context.newPage();
  await page.goto(`${base}/?date=2026-06-01`);
  await page.waitForSelector("body[data-state=ready]");
  await page.waitForSelector("#map[data-grid-state=ready]");
  await page.waitForSelector("#history path.series-line");
  await page.screenshot({ path: join(outDir, `${s.name}.png`), fullPage: s.full });
  await context.close();
}
await browser.close();
