// The page in a headless Chromium, opened from disk as a user would: the
// table in the URL's fragment, typing, the format, a dropped CP866 file with
// a settings file, another code page and its download, errors, and the
// Russian interface. Every assertion reads the
// DOM back. tools/test-web.sh runs it with BOXLIFT_ROOT, BOXLIFT_WEB and
// CHROMIUM (the browser to drive) set.
import assert from "node:assert/strict";
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { pathToFileURL } from "node:url";
import puppeteer from "puppeteer-core";

const root = process.env.BOXLIFT_ROOT;
const web = process.env.BOXLIFT_WEB;
assert.ok(root && web && process.env.CHROMIUM, "BOXLIFT_ROOT, BOXLIFT_WEB and CHROMIUM must be set");
const { convert } = await import(pathToFileURL(join(web, "npm", "boxlift.js")));
const pageUrl = pathToFileURL(join(web, "index.html")).href;
const kTable = "┌────┬───────┐\n│ id │ name  │\n├────┼───────┤\n│ 1  │ Alice │\n│ 2  │ Bob   │\n└────┴───────┘\n";

let browser;
before(async () => {
  browser = await puppeteer.launch({
    executablePath: process.env.CHROMIUM,
    headless: "shell",
    args: ["--no-sandbox", "--disable-gpu"],
  });
});
after(async () => {
  await browser?.close();
});

// A page whose script errors fail the test; `language` is what the browser
// says the user reads.
async function openPage(url = pageUrl, language = "en-US") {
  const page = await browser.newPage();
  const errors = [];
  page.on("pageerror", (error) => errors.push(error.message));
  const session = await page.createCDPSession();
  await session.send("Emulation.setUserAgentOverride", { userAgent: await browser.userAgent(), acceptLanguage: language });
  await page.goto(url);
  await page.waitForSelector("body[data-converted]");
  page.errors = errors;
  return page;
}

const converted = (page) => page.$eval("body", (body) => body.dataset.converted);

// Does `action` and waits for the conversion it starts to be shown.
async function andConverted(page, action) {
  const before = await converted(page);
  await action();
  await page.waitForFunction((seen) => document.body.dataset.converted !== seen, {}, before);
}

const text = (page, selector) => page.$eval(selector, (element) => element.textContent);

async function previewCells(page) {
  const frame = page.frames().find((f) => f !== page.mainFrame());
  return frame.evaluate(() => [...document.querySelectorAll("th, td")].map((cell) => cell.textContent));
}

test("the table in the fragment is converted on load and shown in a frame without scripts", async () => {
  // The query is not read: only the fragment's text is.
  const page = await openPage(`${pageUrl}?to=json#text=${encodeURIComponent(kTable)}`);
  assert.equal(await page.$eval("#source", (area) => area.value), kTable);
  assert.equal(await text(page, "#output"), (await convert(kTable)).output);
  assert.deepEqual(await previewCells(page), ["id", "name", "1", "Alice", "2", "Bob"]);
  assert.equal(await page.$eval("#preview", (frame) => frame.getAttribute("sandbox")), "");
  assert.match(await text(page, "#status"), /^Converted in \d+ ms\.$/);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("typing converts as you type, and the format switches", async () => {
  const page = await openPage();
  assert.equal(await text(page, "#output"), "");
  await page.focus("#source");
  await andConverted(page, () => page.keyboard.sendCharacter(kTable));
  assert.equal(await text(page, "#output"), (await convert(kTable)).output);
  // Keys that put "!" in the place of the space after "Alice": the edited
  // table is converted again.
  await andConverted(page, async () => {
    for (let i = 0; i < 3; ++i) await page.keyboard.press("ArrowUp");
    await page.keyboard.press("End");
    await page.keyboard.press("ArrowLeft");
    await page.keyboard.press("Backspace");
    await page.keyboard.type("!");
  });
  assert.match(await text(page, "#output"), /<td>Alice!<\/td>/);
  await andConverted(page, () => page.select("#to", "json"));
  assert.deepEqual(JSON.parse(await text(page, "#output")).tables[0].rows[1], ["1", "Alice!"]);
  assert.equal(await page.$eval("#preview", (frame) => frame.hidden), true);
  await andConverted(page, () => page.select("#rows", "lines"));
  assert.equal(JSON.parse(await text(page, "#output")).tables[0].rows.length, 3);
  assert.deepEqual(page.errors, []);
  // The link carries the edited table to a page of its own.
  await page.click("#link");
  const link = await page.evaluate(() => location.href);
  await page.close();
  const linked = await openPage(link);
  assert.equal(await text(linked, "#output"), (await convert(kTable.replace("Alice ", "Alice!"))).output);
  await linked.close();
});

test("a dropped CP866 file converts from its bytes, and downloads as the program writes it", async () => {
  const bytes = readFileSync(join(root, "tests", "e2e", "fixtures", "russian", "source.txt"));
  const expected = await convert(bytes);
  const page = await openPage();
  await andConverted(page, () =>
    page.$eval(
      "#source",
      (area, content) => {
        const transfer = new DataTransfer();
        transfer.items.add(new File([new Uint8Array(content)], "report.txt"));
        area.dispatchEvent(new DragEvent("drop", { dataTransfer: transfer, bubbles: true, cancelable: true }));
      },
      [...bytes],
    ),
  );
  assert.equal(await text(page, "#output"), expected.output);
  assert.ok((await previewCells(page)).some((cell) => cell.includes("Цитата")));
  assert.match(await page.$eval("#source", (area) => area.value), /Цитата/);
  assert.match(await text(page, "#source-info"), /report\.txt/);
  // A settings file, and the file's bytes read as another code page.
  const koi = join(root, "tests", "e2e", "fixtures", "russian", "koi.ini");
  const input = await page.$("#settings-file");
  await andConverted(page, () => input.uploadFile(koi));
  assert.equal(await text(page, "#output"), (await convert(bytes, { settings: readFileSync(koi) })).output);
  await andConverted(page, () => page.click("#clear-settings"));
  await andConverted(page, () => page.select("#from", "cp437"));
  assert.equal(await text(page, "#output"), (await convert(bytes, { from: "cp437" })).output);
  await andConverted(page, () => page.select("#from", ""));
  assert.equal(await text(page, "#output"), expected.output);

  const folder = mkdtempSync(join(tmpdir(), "boxlift-download-"));
  try {
    const session = await browser.target().createCDPSession();
    await session.send("Browser.setDownloadBehavior", { behavior: "allow", downloadPath: folder });
    await page.click("#download");
    const saved = join(folder, "report.html");
    for (let i = 0; i < 100 && !existsSync(saved); ++i) await new Promise((done) => setTimeout(done, 100));
    assert.deepEqual(readFileSync(saved), Buffer.from(expected.bytes));
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
  await page.close();
});

test("a text without a table shows the converter's error", async () => {
  const page = await openPage(`${pageUrl}#text=${encodeURIComponent("just words\n")}`);
  assert.match(await text(page, "#status"), /\(8\)$/);
  assert.equal(await page.$eval("#status", (status) => status.classList.contains("error")), true);
  assert.equal(await text(page, "#output"), "");
  assert.equal(await page.$eval("#download", (button) => button.disabled), true);
  await page.close();
});

test("a dropped file that is no text is refused in words of the page", async () => {
  const page = await openPage();
  await andConverted(page, () =>
    page.$eval("#source", (area) => {
      const transfer = new DataTransfer();
      transfer.items.add(new File([new Uint8Array([0x25, 0x50, 0x44, 0x46, 0x2d, 0x31, 0x2e, 0x37, 0x0a])], "a.pdf"));
      area.dispatchEvent(new DragEvent("drop", { dataTransfer: transfer, bubbles: true, cancelable: true }));
    }),
  );
  assert.match(await text(page, "#status"), /no text.*\(18\)$/);
  assert.equal(await page.$eval("#status", (status) => status.classList.contains("error")), true);
  assert.equal(await page.$eval("#download", (button) => button.disabled), true);
  await page.close();
});

test("a browser that reads Russian gets the Russian interface", async () => {
  const page = await openPage(`${pageUrl}#text=${encodeURIComponent(kTable)}`, "ru-RU,ru");
  assert.equal(await page.$eval("html", (html) => html.lang), "ru");
  assert.equal(await text(page, "#open"), "Открыть файл…");
  assert.match(await text(page, "#status"), /^Преобразовано за \d+ мс\.$/);
  await page.close();
});
