#!/usr/bin/python3
"""Opens a run's report.html in headless Chromium and checks it as a reader would get it.

Fails (exit status 1, one line per fault) when the page
  - logs a console error, throws, or the browser logs an error (a blocked load included);
  - makes any request but the page itself, or carries a script, an embedded object or a
    link out of the page;
  - shows a figure that did not render (no size, or a screenshot region that is blank);
  - shows a summary other than summary.csv's, or parameters other than the run file's;
  - scrolls sideways at 1200 px, or shows a value with more than 4 significant digits outside
    the text it quotes (run file, messages, provenance, warnings);
  - with --expect-headline: does not open with what each unit changed against its reference
    (before any other table) and its monthly table on the first screen;
and when a figure file of the folder is not a well-formed SVG or a readable PNG.

Chromium is driven over the DevTools protocol through a pipe (--remote-debugging-pipe: JSON
messages ended by a NUL byte, commands on the browser's file descriptor 3, answers and events
on 4), so no network port and no extra package are needed.

    check_report.py --pcm-run PCM_RUN (--fixture FOLDER | --run RUNFILE) [--from H --to H]
                    [--screenshot PNG] [--expect-figures N] [--expect-headline]
"""

import argparse
import csv
import json
import math
import os
import re
import select
import shutil
import subprocess
import sys
import tempfile
import time
import tomllib
import xml.etree.ElementTree as ElementTree

from PIL import Image

CHROMIUM = os.environ.get("PCM_CHROMIUM", "/usr/bin/chromium")
WIDTH = 1200
SCREENSHOT_HEIGHT = 1600


class Browser:
    """One headless Chromium, one page, spoken to over the debugging pipe."""

    def __init__(self):
        self.profile = tempfile.mkdtemp(prefix="pcm-report-chromium-")
        to_browser_read, self.to_browser = os.pipe()
        self.from_browser, from_browser_write = os.pipe()

        def wire():
            # Out of the way first: a pipe may already sit on 3 or 4, and
            # dup2 onto itself would keep its close-on-exec flag.
            low, high = os.dup(to_browser_read), os.dup(from_browser_write)
            os.dup2(low, 3)
            os.dup2(high, 4)
            os.set_inheritable(3, True)
            os.set_inheritable(4, True)

        self.process = subprocess.Popen(
            [CHROMIUM, "--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking",
             "--disable-component-update", "--disable-sync", "--no-first-run", "--no-default-browser-check",
             "--disable-extensions", "--hide-scrollbars", "--mute-audio", "--remote-debugging-pipe",
             f"--user-data-dir={self.profile}", f"--window-size={WIDTH},900", "about:blank"],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
            preexec_fn=wire, close_fds=False)
        os.close(to_browser_read)
        os.close(from_browser_write)
        self.buffer = b""
        self.next_id = 0
        self.events = []
        self.session = None

    def close(self):
        try:
            self.send("Browser.close", session=False, timeout=10)
        except Exception:
            pass
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        os.close(self.to_browser)
        os.close(self.from_browser)
        shutil.rmtree(self.profile, ignore_errors=True)

    def _read(self, deadline):
        while b"\0" not in self.buffer:
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError("Chromium did not answer in time")
            ready, _, _ = select.select([self.from_browser], [], [], left)
            if ready:
                chunk = os.read(self.from_browser, 1 << 20)
                if not chunk:
                    raise RuntimeError("Chromium closed the pipe: " + self.process.stderr.read().decode()[-2000:])
                self.buffer += chunk
        message, self.buffer = self.buffer.split(b"\0", 1)
        return json.loads(message)

    def send(self, method, params=None, session=True, timeout=60):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = self.session
        os.write(self.to_browser, json.dumps(message).encode() + b"\0")
        deadline = time.monotonic() + timeout
        while True:
            answer = self._read(deadline)
            if answer.get("id") == self.next_id:
                if "error" in answer:
                    raise RuntimeError(f"{method}: {answer['error']}")
                return answer.get("result", {})
            self.events.append(answer)

    def wait_for(self, method, timeout=60):
        deadline = time.monotonic() + timeout
        for event in self.events:
            if event.get("method") == method:
                return event
        while True:
            event = self._read(deadline)
            self.events.append(event)
            if event.get("method") == method:
                return event

    def settle(self, seconds):
        """Collects the events that arrive within the next seconds."""
        deadline = time.monotonic() + seconds
        try:
            while True:
                self.events.append(self._read(deadline))
        except TimeoutError:
            pass

    def open(self, url):
        targets = self.send("Target.getTargets", session=False)["targetInfos"]
        page = next(t for t in targets if t["type"] == "page")
        self.session = self.send("Target.attachToTarget", {"targetId": page["targetId"], "flatten": True},
                                 session=False)["sessionId"]
        for domain in ("Runtime", "Log", "Network", "Page"):
            self.send(domain + ".enable")
        self.send("Emulation.setDeviceMetricsOverride",
                  {"width": WIDTH, "height": 900, "deviceScaleFactor": 1, "mobile": False})
        self.send("Page.navigate", {"url": url})
        self.wait_for("Page.loadEventFired")
        self.settle(1.0)

    def evaluate(self, expression):
        result = self.send("Runtime.evaluate", {"expression": expression, "returnByValue": True})
        if "exceptionDetails" in result:
            raise RuntimeError(f"evaluating {expression[:60]}: {result['exceptionDetails']}")
        return result["result"].get("value")

    def screenshot(self, path):
        height = math.ceil(self.send("Page.getLayoutMetrics")["cssContentSize"]["height"])
        import base64
        data = self.send("Page.captureScreenshot", {
            "format": "png", "captureBeyondViewport": True,
            "clip": {"x": 0, "y": 0, "width": WIDTH, "height": height, "scale": 1}}, timeout=120)["data"]
        with open(path, "wb") as out:
            out.write(base64.b64decode(data))


PAGE_FACTS = """JSON.stringify({
  outside: [...document.querySelectorAll('script, iframe, object, embed, img, link, video, audio, source, [src], [srcset]')]
             .map(e => e.outerHTML.slice(0, 120))
           .concat([...document.querySelectorAll('[href]')]
             .filter(e => !e.getAttribute('href').startsWith('#')).map(e => e.outerHTML.slice(0, 120))),
  figures: [...document.querySelectorAll('figure')].map(f => {
    const svg = f.querySelector('svg');
    const r = svg ? svg.getBoundingClientRect() : null;
    return {id: f.id, box: r ? [r.left + scrollX, r.top + scrollY, r.width, r.height] : null};
  }),
  summary: [...document.querySelectorAll('#summary-table tr')].filter(tr => !tr.classList.contains('units'))
             .map(tr => [...tr.cells].map(c => c.textContent)),
  parameters: [...document.querySelectorAll('#parameters tr')].filter(tr => !tr.classList.contains('units'))
                .map(tr => [...tr.cells].map(c => c.textContent)),
  text: document.body.innerText,
  title: document.title,
  // Page one: where the headline and its first monthly table sit, and
  // whether any table comes before the headline.
  headline: (() => {
    const h = document.getElementById('headline');
    if (!h) return null;
    const month = h.querySelector('table.monthly');
    const first = document.querySelector('table');
    return {top: h.getBoundingClientRect().top + scrollY,
            monthTop: month ? month.getBoundingClientRect().top + scrollY : null,
            monthBottom: month ? month.getBoundingClientRect().bottom + scrollY : null,
            tableBefore: !!first && !h.contains(first) &&
                         !!(first.compareDocumentPosition(h) & Node.DOCUMENT_POSITION_FOLLOWING),
            text: h.innerText};
  })(),
  // Sideways scrolling at this width: the page's own, and any box that
  // scrolls its content (a table too wide for its box).
  pageWidth: [document.documentElement.scrollWidth, window.innerWidth],
  wideBoxes: [...document.querySelectorAll('body *')]
               .filter(e => e.scrollWidth > e.clientWidth + 1 &&
                            ['auto', 'scroll'].includes(getComputedStyle(e).overflowX))
               .map(e => (e.id || e.className || e.tagName) + ' ' + e.scrollWidth + ' > ' + e.clientWidth),
  // Every text the page shows outside what it quotes (the run file, the
  // component's messages, the provenance, the warnings), figures included.
  unquoted: (() => {
    const out = [];
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let n = walker.nextNode(); n; n = walker.nextNode())
      if (!n.parentElement.closest('.quoted, style, title')) out.push(n.textContent);
    return out;
  })()
})"""


def significant_digits(number):
    """Significant digits of a number as written: leading zeros never count,
    an integer's trailing zeros neither (30000 may be exact to one digit)."""
    mantissa = number.lstrip("+-−").lower().split("e")[0]
    digits = mantissa.replace(".", "").lstrip("0")
    if "." not in mantissa:
        digits = digits.rstrip("0")
    return len(digits)


NUMBER = re.compile(r"(?<![\w.])[-−]?\d+(?:\.\d+)?(?:[eE][-+]?\d+)?(?![\w.])")


def brief(cell):
    """A summary.csv cell as the page shows it: four significant digits at most."""
    try:
        value = float(cell)
    except ValueError:
        return cell
    return cell if significant_digits(cell) <= 4 else f"{value:.4g}"


def blank(region):
    """A region is blank when almost all of it is one colour."""
    pixels = region.convert("RGB").resize((min(region.width, 400), min(region.height, 200)))
    colours = pixels.getcolors(maxcolors=1 << 16) or []
    if len(colours) < 3:
        return True
    most = max(count for count, _ in colours)
    return most > 0.985 * pixels.width * pixels.height


def unit_values(run_file):
    """Each unit's parameters as the run file gives them, `like` applied."""
    with open(run_file, "rb") as f:
        doc = tomllib.load(f)
    resolved = {}
    for unit in doc["unit"]:
        values = dict(resolved[unit["like"]]) if "like" in unit else {}
        values.update({k: v for k, v in unit.items() if k != "like"})
        resolved[unit["name"]] = values
    return resolved


def check_figure_files(folder, faults):
    names = sorted(f[:-4] for f in os.listdir(folder) if f.endswith(".svg"))
    for name in names:
        try:
            root = ElementTree.parse(os.path.join(folder, name + ".svg")).getroot()
            if root.tag != "{http://www.w3.org/2000/svg}svg" or not root.get("viewBox"):
                faults.append(f"{name}.svg: not an SVG with a viewBox")
            if len(list(root.iter())) < 20:
                faults.append(f"{name}.svg: draws almost nothing")
        except ElementTree.ParseError as e:
            faults.append(f"{name}.svg: not well-formed XML: {e}")
        try:
            with Image.open(os.path.join(folder, name + ".png")) as png:
                png.verify()
            with Image.open(os.path.join(folder, name + ".png")) as png:
                if png.width < 400 or png.height < 200 or blank(png):
                    faults.append(f"{name}.png: {png.width} x {png.height}, blank or too small")
        except (OSError, SyntaxError) as e:
            faults.append(f"{name}.png: not a readable PNG: {e}")
    return names


def check_page(folder, screenshot, expect_figures, expect_headline, faults):
    """Loads the page and checks what the browser saw and shows; returns its figures."""
    report = os.path.join(folder, "report.html")
    url = "file://" + os.path.abspath(report)
    browser = Browser()
    try:
        browser.open(url)
        facts = json.loads(browser.evaluate(PAGE_FACTS))
        shot = os.path.join(browser.profile, "page.png")
        browser.screenshot(shot)
        page = Image.open(shot)
        page.load()
        if screenshot:
            # What a reader sees first: the title, the summary and the first figures.
            page.crop((0, 0, page.width, min(page.height, SCREENSHOT_HEIGHT))).save(screenshot)
        events = browser.events
    finally:
        browser.close()

    for e in events:
        method, params = e.get("method"), e.get("params", {})
        if method == "Runtime.consoleAPICalled" and params.get("type") in ("error", "assert"):
            faults.append("console error: " + " ".join(str(a.get("value", a.get("description", "")))
                                                       for a in params.get("args", [])))
        elif method == "Runtime.exceptionThrown":
            faults.append("exception: " + params["exceptionDetails"].get("text", ""))
        elif method == "Log.entryAdded" and params["entry"].get("level") == "error":
            faults.append("browser error: " + params["entry"].get("text", ""))
        elif method == "Network.requestWillBeSent":
            requested = params["request"]["url"]
            if requested != url and not requested.startswith("data:"):
                faults.append("request outside the page: " + requested)
        elif method == "Network.loadingFailed":
            faults.append("failed load: " + params.get("errorText", ""))
    for element in facts["outside"]:
        faults.append("element that runs code, loads or links outside the page: " + element)

    figures = facts["figures"]
    if expect_figures is not None and len(figures) != expect_figures:
        faults.append(f"expected {expect_figures} figures, the page shows {len(figures)}")
    for f in figures:
        box = f["box"]
        if not box or box[2] < 300 or box[3] < 100:
            faults.append(f"figure {f['id']}: not rendered (box {box})")
            continue
        region = page.crop((int(box[0]) + 2, int(box[1]) + 2, int(box[0] + box[2]) - 2, int(box[1] + box[3]) - 2))
        if blank(region):
            faults.append(f"figure {f['id']}: its region of the screenshot is blank")

    # The page must show every text from the files as text, never as markup.
    if "<script>" in (open(os.path.join(folder, "messages.log")).read()
                      if os.path.exists(os.path.join(folder, "messages.log")) else ""):
        if "<script>" not in facts["text"]:
            faults.append("a message with markup is not shown as text")

    summary_path = os.path.join(folder, "summary.csv")
    if os.path.exists(summary_path):
        with open(summary_path, newline="") as f:
            rows = [row for row in csv.reader(f)]
        # The page shows the table on its side: a row per column, a column per unit.
        expected = [["quantity", "unit"] + [r[0] for r in rows[1:]] + ["meaning"]]
        expected += [[name] + [brief(r[c]) for r in rows[1:]] for c, name in enumerate(rows[0]) if c > 0]
        shown = [facts["summary"][0]] + [[r[0]] + r[2:-1] for r in facts["summary"][1:]]
        if shown != expected:
            faults.append(f"summary table {shown} differs from summary.csv {expected}")
    else:
        faults.append("the folder holds no summary.csv to compare the summary table with")

    units = unit_values(os.path.join(folder, "run.toml"))
    header, rows = facts["parameters"][0], facts["parameters"][1:]
    if sorted(r[0] for r in rows) != sorted(units):
        faults.append(f"parameter table units {[r[0] for r in rows]} differ from the run file's {sorted(units)}")
    for row in rows:
        for name, shown in zip(header[1:], row[1:]):
            given = units.get(row[0], {}).get(name)
            if given is None or float(shown) != float(brief(repr(float(given)))):
                faults.append(f"parameter {row[0]}.{name}: the page shows {shown}, the run file gives {given}")

    # Page one: the headline before any other table, and it and its first
    # month table on the first screen.
    headline = facts["headline"]
    if expect_headline:
        if not headline:
            faults.append("page one: no headline of what the units changed against their references")
        else:
            if headline["tableBefore"]:
                faults.append("page one: a table comes before the headline")
            if headline["top"] > 600:
                faults.append(f"page one: the headline starts {headline['top']:.0f} px down")
            if headline["monthTop"] is None or headline["monthBottom"] > SCREENSHOT_HEIGHT:
                faults.append(f"page one: the monthly table is not on the first {SCREENSHOT_HEIGHT} px")
            for words in ("mean daily swing", "left face", "right face", "daily peak", "peak heat flux",
                          "Latent heat cycled", "melted fraction from"):
                if words not in headline["text"]:
                    faults.append(f"page one: the headline does not say '{words}'")

    width, window = facts["pageWidth"]
    if width > window:
        faults.append(f"the page scrolls sideways at {WIDTH} px: {width} px wide")
    for box in facts["wideBoxes"]:
        faults.append(f"a box scrolls sideways at {WIDTH} px: {box}")

    for text in facts["unquoted"]:
        for number in NUMBER.findall(text):
            if significant_digits(number) > 4:
                faults.append(f"a value with more than 4 significant digits outside quoted text: {number} "
                              f"in '{text.strip()[:80]}'")
    return figures


def check_folder(folder, screenshot=None, expect_figures=None, expect_headline=False):
    faults = []
    names = check_figure_files(folder, faults)
    figures = check_page(folder, screenshot, expect_figures, expect_headline, faults)
    shown = sorted(f["id"].removeprefix("figure-") for f in figures)
    if shown != names:
        faults.append(f"the page shows figures {shown}, the folder holds {names}")
    return faults, figures


def tamper(folder, old, new, count=1):
    path = os.path.join(folder, "report.html")
    with open(path) as f:
        page = f.read()
    if old not in page:
        raise RuntimeError(f"self-test: {old[:40]!r} is not in the page")
    with open(path, "w") as f:
        f.write(page.replace(old, new, count))


def self_test(folder):
    """Spoils a good report in the ways the check must catch; each must be caught."""
    pristine = os.path.join(os.path.dirname(folder), "pristine")
    shutil.copytree(folder, pristine)
    policy = '<meta http-equiv="Content-Security-Policy"'
    cases = [
        ("an image from the network, the page's policy removed", "request outside the page",
         [(policy, '<meta name="x"'), ("</h1>", '</h1><img src="http://127.0.0.1:9/x.png" alt="">')]),
        ("a script that logs an error, the page's policy removed", "console error",
         [(policy, '<meta name="x"'), ("</body>", "<script>console.error('spoiled')</script></body>")]),
        ("a script blocked by the page's policy", "browser error",
         [("</body>", "<script>document.title = 'spoiled'</script></body>")]),
        ("a figure emptied", "blank", [("<svg", '<svg viewBox="0 0 10 10"></svg><svg style="display:none"')]),
        ("a summary value changed", "summary table",
         [('<td class="num">20.62</td>', '<td class="num">120.62</td>')]),
        ("a value in full precision", "more than 4 significant digits",
         [("</h1>", "</h1><p>swing 6.94980694980695 K</p>")]),
        ("a table wider than the window", "scrolls sideways",
         [("</h1>", '</h1><div class="wide"><table><tr><td style="min-width:2000px">x</td></tr></table></div>')]),
        ("a table before the headline", "a table comes before the headline",
         [("</h1>", "</h1><table><tr><td>x</td></tr></table>")]),
    ]
    missed = []
    for what, expected, edits in cases:
        shutil.rmtree(folder)
        shutil.copytree(pristine, folder)
        for old, new in edits:
            tamper(folder, old, new)
        faults, _ = check_folder(folder, expect_headline=True)
        if not any(expected in f for f in faults):
            missed.append(f"{what}: expected a fault with '{expected}', got {faults}")
    for m in missed:
        print("FAIL: the check missed", m)
    if not missed:
        print(f"the check caught all {len(cases)} spoiled pages")
    return 1 if missed else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--pcm-run", required=True)
    source = parser.add_mutually_exclusive_group(required=True)
    source.add_argument("--fixture", help="an output folder to copy and redraw with pcm-run plot")
    source.add_argument("--run", help="a run file to simulate with pcm-run")
    parser.add_argument("--from", dest="start", type=float)
    parser.add_argument("--to", dest="stop", type=float)
    parser.add_argument("--screenshot", help="where to keep the top of the page's screenshot (PNG)")
    parser.add_argument("--expect-figures", type=int)
    parser.add_argument("--self-test", action="store_true", help="check that spoiled pages are caught")
    parser.add_argument("--expect-headline", action="store_true",
                        help="the run has units with a reference: page one must open with what they changed")
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix="pcm-report-check-")
    try:
        folder = os.path.join(work, "results")
        if args.fixture:
            shutil.copytree(args.fixture, folder)
            command = [args.pcm_run, "plot", "--quiet", folder]
        else:
            command = [args.pcm_run, "--quiet", "--output", folder, args.run]
        for option, value in (("--from", args.start), ("--to", args.stop)):
            if value is not None:
                command += [option, repr(value)]
        drawn = subprocess.run(command, capture_output=True, text=True)
        if drawn.returncode != 0:
            print(f"FAIL: {' '.join(command)} exited {drawn.returncode}: {drawn.stderr.strip()}")
            return 1
        if args.self_test:
            return self_test(folder)
        faults, figures = check_folder(folder, args.screenshot, args.expect_figures, args.expect_headline)
        for fault in faults:
            print("FAIL:", fault)
        if not faults:
            print(f"report.html: {len(figures)} figures rendered, nothing loaded from outside, no console error")
        return 1 if faults else 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
