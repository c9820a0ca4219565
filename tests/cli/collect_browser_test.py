#!/usr/bin/env python3
"""korvel-collect's page as a browser shows it: headless Chromium, driven
through the DevTools protocol over a pipe, opens index.html from a file://
URL, and the test checks every image loaded, nothing went to the console as
an error, korvel's figures are on screen, and a failed graph's place says so
in words; the same with the graphs as SVG (KORVEL_IMAGES=svg), and an SVG
graph with a title in several scripts opened alone, as a document. In both
colour schemes (prefers-color-scheme, emulated): the page's own colours,
the graphs' light or dark images, as their pixels show them, and the
traffic per day. A screenshot of each page is left beside the test's
output.
  collect_browser_test.py SCRIPT KORVEL_BUILD_DIR
Exit 77 (skipped) without Chromium, except in CI (CI=true), where that fails."""

import base64
import json
import os
import select
import shutil
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from collector_run import collect, interface  # noqa: E402
from png_image import read_png  # noqa: E402
from script_test import fail, finish, missing  # noqa: E402

WAIT_SECONDS = 60
T0 = 1766498400  # 2025-12-23 14:00:00 UTC
T1 = T0 + 300


class Browser:
    """One headless Chromium with one page, spoken to over
    --remote-debugging-pipe: JSON messages ended by a NUL byte, commands on
    its descriptor 3, answers and events on its descriptor 4."""

    def __init__(self, work):
        commands_read, self.commands = os.pipe()
        self.answers, answers_write = os.pipe()
        profile = tempfile.mkdtemp(dir=work, prefix="profile-")
        words = ["chromium", "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", "--user-data-dir=" + profile, "--remote-debugging-pipe"]
        if os.geteuid() == 0:
            words.append("--no-sandbox")  # Chromium's sandbox refuses to run as root
        words.append("about:blank")

        def descriptors():
            os.dup2(commands_read, 3)
            os.dup2(answers_write, 4)

        self.log = open(os.path.join(work, "chromium.log"), "w")
        self.process = subprocess.Popen(words, pass_fds=(3, 4), preexec_fn=descriptors,
                                        stdin=subprocess.DEVNULL, stdout=self.log,
                                        stderr=subprocess.STDOUT)
        os.close(commands_read)
        os.close(answers_write)
        self.pending = b""
        self.next_id = 0
        self.events = []
        target = self.call("Target.createTarget", {"url": "about:blank"})["targetId"]
        self.session = self.call("Target.attachToTarget",
                                 {"targetId": target, "flatten": True})["sessionId"]
        for domain in ("Page", "Runtime", "Log"):
            self.call(domain + ".enable", session=self.session)

    def wait_for(self, wanted):
        deadline = time.monotonic() + WAIT_SECONDS
        while True:
            while b"\0" in self.pending:
                raw, self.pending = self.pending.split(b"\0", 1)
                message = json.loads(raw)
                self.events.append(message)
                if wanted(message):
                    return message
            left = deadline - time.monotonic()
            if left <= 0:
                raise RuntimeError(f"Chromium did not answer within {WAIT_SECONDS} s")
            if select.select([self.answers], [], [], left)[0]:
                chunk = os.read(self.answers, 1 << 16)
                if not chunk:
                    raise RuntimeError("Chromium closed its pipe")
                self.pending += chunk

    def call(self, method, params=None, session=None):
        self.next_id += 1
        number = self.next_id
        message = {"id": number, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        os.write(self.commands, json.dumps(message).encode() + b"\0")
        answer = self.wait_for(lambda m: m.get("id") == number)
        if "error" in answer:
            raise RuntimeError(f"{method}: {answer['error']}")
        return answer["result"]

    def open(self, url):
        self.events.clear()
        self.call("Page.navigate", {"url": url}, self.session)
        self.wait_for(lambda m: m.get("method") == "Page.loadEventFired")

    def evaluate(self, expression):
        result = self.call("Runtime.evaluate", {"expression": expression, "returnByValue": True},
                           self.session)
        if "exceptionDetails" in result:
            raise RuntimeError(f"the page's check threw: {result['exceptionDetails']}")
        return result["result"]["value"]

    def screenshot(self, path):
        shot = self.call("Page.captureScreenshot", {"format": "png", "captureBeyondViewport": True},
                         self.session)
        data = base64.b64decode(shot["data"])
        with open(path, "wb") as f:
            f.write(data)
        return data

    def console_errors(self):
        errors = []
        for event in self.events:
            method, params = event.get("method"), event.get("params", {})
            if method == "Runtime.consoleAPICalled" and params.get("type") in ("error", "assert"):
                errors.append(" ".join(str(a.get("value", a.get("description"))) for a in params["args"]))
            elif method == "Runtime.exceptionThrown":
                errors.append(params["exceptionDetails"].get("text", "exception"))
            elif method == "Log.entryAdded" and params["entry"]["level"] == "error":
                errors.append(params["entry"]["text"] + " " + params["entry"].get("url", ""))
        return errors

    def close(self):
        try:
            self.call("Browser.close")
        except RuntimeError:
            pass
        try:
            self.process.wait(timeout=WAIT_SECONDS)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        os.close(self.commands)
        os.close(self.answers)
        self.log.close()


# What the page shows, read from the rendered document: each image with its
# loaded width, and each figure with its caption, whether it holds an image,
# the visible text of its figures' cells, and its visible text.
SHOWN = """JSON.stringify({
  images: [...document.images].map(i => ({src: i.getAttribute('src'), complete: i.complete,
      width: i.naturalWidth, shown: i.getBoundingClientRect().width})),
  figures: [...document.querySelectorAll('figure')].map(f => ({
      caption: f.querySelector('figcaption').innerText,
      section: f.closest('section').querySelector('h2').innerText,
      image: f.querySelector('img') !== null,
      cells: [...f.querySelectorAll('td')].filter(c => c.offsetHeight > 0).map(c => c.innerText),
      text: f.innerText})),
  facts: [...document.querySelectorAll('section > p')].filter(p => p.offsetHeight > 0)
      .map(p => p.innerText)})"""


def png_size(data):
    if data[:8] != b"\x89PNG\r\n\x1a\n" or data[12:16] != b"IHDR":
        return None
    return struct.unpack(">II", data[16:24])


def check_page(browser, page, screenshot, expect, kind="png"):
    """expect: {(section, caption): cells shown, or None for a failed graph}."""
    browser.open("file://" + page)
    shown = json.loads(browser.evaluate(SHOWN))
    for image in shown["images"]:
        if not (image["complete"] and image["width"] > 0 and image["shown"] > 0):
            fail(f"{page}: the image {image['src']} did not load: {image}")
        if image["src"].split("?")[0].rsplit(".", 1)[-1] != kind:
            fail(f"{page}: the image {image['src']} is no .{kind}")
    errors = browser.console_errors()
    if errors:
        fail(f"{page}: console errors: {errors}")
    figures = {(f["section"], f["caption"]): f for f in shown["figures"]}
    if sorted(figures) != sorted(expect):
        fail(f"{page}: figures {sorted(figures)}, not {sorted(expect)}")
    for key, cells in expect.items():
        figure = figures.get(key)
        if figure is None:
            continue
        if cells is None:
            if figure["image"] or "This graph failed" not in figure["text"]:
                fail(f"{page}: {key} does not say in words that it failed: {figure}")
        elif not figure["image"] or figure["cells"] != cells:
            fail(f"{page}: {key} shows {figure['cells']}, not {cells}")
    if len(shown["images"]) != sum(cells is not None for cells in expect.values()):
        fail(f"{page}: {len(shown['images'])} images")
    size = png_size(browser.screenshot(screenshot))
    if size is None or size[0] == 0 or size[1] == 0:
        fail(f"{page}: the screenshot is no PNG: {size}")
    print(f"{page}: {len(shown['images'])} images loaded; screenshot {screenshot} {size}")
    return shown


# The page's colours and what each image and the tables of days show.
SCHEME = """JSON.stringify({
  background: getComputedStyle(document.body).backgroundColor,
  colour: getComputedStyle(document.body).color,
  images: [...document.images].map(i => ({shown: i.currentSrc, complete: i.complete,
      width: i.naturalWidth})),
  days: [...document.querySelectorAll('table.days')].map(t => ({
      section: t.closest('section').querySelector('h2').innerText,
      rows: [...t.querySelectorAll('tr')].slice(1).map(r =>
          [...r.children].map(c => c.innerText))}))})"""

# Each scheme's page colours (the light one the browser's own), the end of
# its images' names, and the background of the graphs they show.
SCHEMES = (("light", "rgba(0, 0, 0, 0)", "rgb(0, 0, 0)", ".png", (245, 245, 245)),
           ("dark", "rgb(30, 30, 30)", "rgb(224, 224, 224)", "-dark.png", (30, 30, 30)))


def check_schemes(browser, page, days, screenshot):
    """The page in the light and the dark scheme: its own colours, each
    graph from the scheme's image, loaded, whose background pixel is the
    scheme's, and the traffic per day `days` ({section: rows})."""
    for scheme, background, colour, ending, graph_background in SCHEMES:
        browser.call("Emulation.setEmulatedMedia",
                     {"features": [{"name": "prefers-color-scheme", "value": scheme}]}, browser.session)
        browser.open("file://" + page)
        shown = json.loads(browser.evaluate(SCHEME))
        if (shown["background"], shown["colour"]) != (background, colour):
            fail(f"{page} ({scheme}): colours {shown['background']} on {shown['colour']}")
        for image in shown["images"]:
            path = image["shown"].split("?")[0].removeprefix("file://")
            if not (image["complete"] and image["width"] > 0):
                fail(f"{page} ({scheme}): {path} did not load")
            dark = path.endswith("-dark.png")
            if not path.endswith(ending) or (scheme == "light" and dark):
                fail(f"{page} ({scheme}): shows {path}")
                continue
            colours, rows = read_png(path)[5:7]
            if colours[rows[2][2]][:3] != graph_background:
                fail(f"{page} ({scheme}): {path}'s background is {colours[rows[2][2]]}")
        got = {t["section"]: t["rows"] for t in shown["days"]}
        if got != days:
            fail(f"{page} ({scheme}): the days {got}, not {days}")
        errors = browser.console_errors()
        if errors:
            fail(f"{page} ({scheme}): console errors: {errors}")
        size = png_size(browser.screenshot(screenshot.replace(".png", f"-{scheme}.png")))
        if size is None or size[0] == 0:
            fail(f"{page} ({scheme}): the screenshot is no PNG: {size}")
        print(f"{page}: {len(shown['images'])} images of the {scheme} scheme, the days shown")
    browser.call("Emulation.setEmulatedMedia", {"features": []}, browser.session)


def check_svg(browser, path, title, screenshot):
    """An SVG graph opened as the page: parsed as SVG, its title's text as
    given, laid out, and nothing on the console."""
    browser.open("file://" + path)
    shown = json.loads(browser.evaluate("""JSON.stringify({
      root: document.documentElement.tagName,
      ns: document.documentElement.namespaceURI,
      title: [...document.querySelectorAll('g.title text')].map(t => t.textContent),
      width: document.querySelector('g.title text') ?
          document.querySelector('g.title text').getBBox().width : 0,
      paths: document.querySelectorAll('path').length})"""))
    if shown["root"] != "svg" or shown["ns"] != "http://www.w3.org/2000/svg":
        fail(f"{path}: not read as an SVG document: {shown}")
    if shown["title"] != [title]:
        fail(f"{path}: the title reads {shown['title']}, not {[title]}")
    if shown["width"] <= 0 or shown["paths"] == 0:
        fail(f"{path}: nothing laid out: {shown}")
    errors = browser.console_errors()
    if errors:
        fail(f"{path}: console errors: {errors}")
    size = png_size(browser.screenshot(screenshot))
    if size is None or size[0] == 0 or size[1] == 0:
        fail(f"{path}: the screenshot is no PNG: {size}")
    print(f"{path}: an SVG document, its title as given; screenshot {screenshot} {size}")


def main():
    script, build = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    if shutil.which("chromium") is None:
        return missing(["chromium"], "Debian's chromium package")

    work = tempfile.mkdtemp()
    try:
        # Two runs five minutes apart: eth0 at 100 Mbit/s gets 12500000
        # bytes/s in (100 Mbit/s) and 25 out (200 bit/s); wlan0 no speed.
        sysfs, out = os.path.join(work, "sys"), os.path.join(work, "out")
        interface(sysfs, "eth0", 0, 0, 100)
        interface(sysfs, "wlan0", 0, 0)
        collect(script, build, sysfs, out, T0)
        interface(sysfs, "eth0", 300 * 12500000, 300 * 25, 100)
        interface(sysfs, "wlan0", 300 * 1000, 300 * 1000)
        if collect(script, build, sysfs, out, T1).returncode != 0:
            fail("the collector did not record both interfaces")

        # The same for eth0 alone, with a directory where its week graph goes.
        failed_sysfs, failed_out = os.path.join(work, "sys-failed"), os.path.join(work, "failed")
        interface(failed_sysfs, "eth0", 0, 0, 100)
        collect(script, build, failed_sysfs, failed_out, T0)
        os.remove(os.path.join(failed_out, "eth0-week.png"))
        os.mkdir(os.path.join(failed_out, "eth0-week.png"))
        interface(failed_sysfs, "eth0", 300 * 12500000, 300 * 25, 100)
        if collect(script, build, failed_sysfs, failed_out, T1).returncode != 1:
            fail("the collector did not fail for the week graph")

        # The same two runs with the graphs as SVG.
        svg_out = os.path.join(work, "svg")
        interface(sysfs, "eth0", 0, 0, 100)
        interface(sysfs, "wlan0", 0, 0)
        collect(script, build, sysfs, svg_out, T0, images="svg")
        interface(sysfs, "eth0", 300 * 12500000, 300 * 25, 100)
        interface(sysfs, "wlan0", 300 * 1000, 300 * 1000)
        if collect(script, build, sysfs, svg_out, T1, images="svg").returncode != 0:
            fail("the collector did not record both interfaces with SVG graphs")

        # An SVG graph whose title is in several scripts, to open alone.
        title = "pört7 – Κίνηση · Трафик · 流量 · תעבורה"
        lone = os.path.join(work, "lone")
        os.mkdir(lone)
        drawn = subprocess.run([os.path.join(build, "korvel"), lone, "eth0", str(T1), "T",
                                "[" + title + "]", "p", "day.svg", "0", "0", "400", "100", "1",
                                "1", "0", "300", "1", "4", "1"], env=dict(os.environ, TZ="UTC"),
                               capture_output=True, text=True)
        if drawn.returncode != 0:
            fail(f"korvel did not draw the lone SVG: {drawn.stderr}")

        zero = ["0 bit/s"] * 6
        day = {"eth0": ["100 Mbit/s", "200 bit/s"] * 3, "wlan0": ["8.00 kbit/s"] * 6}
        captions = ["Day, 5-minute averages", "Week, 30-minute averages",
                    "Month, 2-hour averages", "Year, 1-day averages"]
        expect = {(name, caption): day[name] if caption.startswith("Day") else zero
                  for name in ("eth0", "wlan0") for caption in captions}
        browser = Browser(work)
        try:
            shown = check_page(browser, os.path.join(out, "index.html"),
                               os.path.abspath("Browser.CollectorPage.png"), expect)
            facts = ["Link speed: 100 Mbit/s. Newest sample: 2025-12-23 14:05:00 UTC.",
                     "Link speed: not reported. Newest sample: 2025-12-23 14:05:00 UTC."]
            if shown["facts"] != facts:
                fail(f"the facts under the headings are {shown['facts']}, not {facts}")
            expect = {key: cells for key, cells in expect.items() if key[0] == "eth0"}
            expect[("eth0", "Week, 30-minute averages")] = None
            check_page(browser, os.path.join(failed_out, "index.html"),
                       os.path.abspath("Browser.CollectorPage-failed.png"), expect)
            expect = {(name, caption): day[name] if caption.startswith("Day") else zero
                      for name in ("eth0", "wlan0") for caption in captions}
            check_page(browser, os.path.join(svg_out, "index.html"),
                       os.path.abspath("Browser.CollectorPage-svg.png"), expect, "svg")
            # One day of five minutes: eth0 12500000 bytes/s in, 25 out;
            # wlan0 1000 both ways.
            days = {"eth0": [["2025-12-23", "3.75 GB", "7.50 kB", "0:05"]],
                    "wlan0": [["2025-12-23", "300 kB", "300 kB", "0:05"]]}
            check_schemes(browser, os.path.join(out, "index.html"), days,
                          os.path.abspath("Browser.CollectorPage.png"))
            check_svg(browser, os.path.join(lone, "day.svg"), title,
                      os.path.abspath("Browser.CollectorPage-lone-svg.png"))
        finally:
            browser.close()
    except RuntimeError as error:
        fail(str(error))
        log = os.path.join(work, "chromium.log")
        if os.path.exists(log):
            print(open(log).read()[-4000:])
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return finish("the collector's page: images loaded, no console errors, figures and a failed "
                  "graph shown")


if __name__ == "__main__":
    sys.exit(main())
