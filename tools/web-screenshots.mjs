// Takes the README's pictures of the page that tools/build-web.sh built:
// docs/web-page.png (light) and docs/web-page-dark.png, in a headless
// Chromium (CHROMIUM, else chromium-headless-shell or chromium on PATH),
// with a table carried in the URL's fragment.
//   node tools/web-screenshots.mjs OUT      (after tools/test-web.sh OUT)
import { execFileSync } from "node:child_process";
import { createRequire } from "node:module";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "..");
const out = resolve(process.argv[2] ?? "build-web");
const puppeteer = (await import(pathToFileURL(createRequire(join(out, "test", "package.json")).resolve("puppeteer-core"))))
  .default;

const table = `Quarterly sales
╭─────────┬─────────────────┬─────────────────╮
│ Region  │      2025       │      2026       │
│         ├────────┬────────┼────────┬────────┤
│         │ Q1     │ Q2     │ Q1     │ Q2     │
├─────────┼────────┼────────┼────────┼────────┤
│ North   │ 1 204  │ 1 310  │ 1 398  │ 1 460  │
├─────────┼────────┼────────┼────────┼────────┤
│ South   │   877  │   912  │   955  │ 1 002  │
├─────────┼────────┼────────┼────────┼────────┤
│ East    │ 2 031  │ 1 988  │ 2 140  │ 2 215  │
├─────────┼────────┴────────┼────────┴────────┤
│ Total   │      8 318      │      9 170      │
╰─────────┴─────────────────┴─────────────────╯
`;
// CHROMIUM, else the first of these on PATH.
const chromium =
  process.env.CHROMIUM ??
  ["chromium-headless-shell", "chromium"]
    .map((name) => execFileSync("sh", ["-c", `command -v ${name} || true`], { encoding: "utf8" }).trim())
    .find(Boolean);
const browser = await puppeteer.launch({
  executablePath: chromium,
  headless: "shell",
  args: ["--no-sandbox", "--disable-gpu", "--font-render-hinting=none"],
});
try {
  for (const [scheme, name] of [["light", "web-page.png"], ["dark", "web-page-dark.png"]]) {
    const page = await browser.newPage();
    await page.setViewport({ width: 1200, height: 700 });
    await page.emulateMediaFeatures([{ name: "prefers-color-scheme", value: scheme }]);
    await page.goto(`${pathToFileURL(join(out, "index.html")).href}#text=${encodeURIComponent(table)}`);
    await page.waitForSelector("body[data-converted]");
    await page.screenshot({ path: join(root, "docs", name) });
    await page.close();
  }
} finally {
  await browser.close();
}
