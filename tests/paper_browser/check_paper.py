#!/usr/bin/python3
"""The working paper in a real browser: Debian's headless Chromium, driven
over its DevTools pipe (the protocol browser drivers speak), with scripts
disabled.

Runs ledgrix-run on a small ledger with a digit test, hostile vendor names
and a long list, then checks that the page loads from file:// without a
single network request (the page's request listener counts them) and
without console errors; that the tables hold the report's values; that the
digit chart has one bar per digit group; that hostile texts stay text; and
that printing to PDF on A4 and on Letter numbers every page ("Page N of M",
M the PDF's page count) and repeats the long table's header on every page
it spans.

Usage: check_paper.py LEDGRIX_RUN
"""
import base64
import html.parser
import json
import os
import select
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import time

CHROMIUM = "/usr/bin/chromium"
FAILURES = []
PASSED = []


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what)
    (PASSED if condition else FAILURES).append(what)


class Browser:
    """Chromium with --remote-debugging-pipe: JSON messages, NUL-terminated,
    written to its fd 3 and read from its fd 4."""

    def __init__(self, profile):
        to_chrome_r, self.to_chrome = os.pipe()
        self.from_chrome, from_chrome_w = os.pipe()
        os.set_inheritable(to_chrome_r, True)
        os.set_inheritable(from_chrome_w, True)
        # The browser's own services (updates, sync, time) would reach out:
        # every name resolves to nothing and every request goes to a closed
        # port on this machine, so nothing leaves it.
        args = [CHROMIUM, "--headless", "--no-sandbox", "--disable-gpu", "--remote-debugging-pipe",
                "--user-data-dir=" + profile, "--no-first-run", "--no-default-browser-check",
                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                "--disable-extensions", "--disable-default-apps",
                "--host-resolver-rules=MAP * ~NOTFOUND", "--proxy-server=127.0.0.1:9",
                "--proxy-bypass-list=<-loopback>", "about:blank"]
        self.process = subprocess.Popen(
            args, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            close_fds=False,
            preexec_fn=lambda: (os.dup2(to_chrome_r, 3), os.dup2(from_chrome_w, 4)))
        os.close(to_chrome_r)
        os.close(from_chrome_w)
        self.buffer = b""
        self.next_id = 0
        self.events = []

    def send(self, method, params=None, session=None):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        os.write(self.to_chrome, json.dumps(message).encode() + b"\0")
        return self.wait(lambda m: m.get("id") == self.next_id)

    def wait(self, matches, timeout=60):
        deadline = time.monotonic() + timeout
        while True:
            while b"\0" in self.buffer:
                raw, self.buffer = self.buffer.split(b"\0", 1)
                message = json.loads(raw)
                if "method" in message:
                    self.events.append(message)
                if matches(message):
                    if "error" in message:
                        raise RuntimeError(json.dumps(message["error"]))
                    return message
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError("no answer from Chromium")
            ready, _, _ = select.select([self.from_chrome], [], [], left)
            if ready:
                chunk = os.read(self.from_chrome, 1 << 20)
                if not chunk:
                    raise RuntimeError("Chromium went away")
                self.buffer += chunk

    def close(self):
        try:
            self.send("Browser.close")
        except Exception:
            pass
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


def open_page(browser, url):
    """Opens url in a new tab with scripts disabled; returns the session and
    the number of requests the page made besides its own document."""
    target = browser.send("Target.createTarget", {"url": "about:blank"})["result"]["targetId"]
    session = browser.send("Target.attachToTarget", {"targetId": target, "flatten": True})["result"]["sessionId"]
    for method in ("Network.enable", "Page.enable", "Runtime.enable", "Log.enable"):
        browser.send(method, session=session)
    browser.send("Emulation.setScriptExecutionDisabled", {"value": True}, session=session)
    browser.events.clear()
    browser.send("Page.navigate", {"url": url}, session=session)
    browser.wait(lambda m: m.get("method") == "Page.loadEventFired" and m.get("sessionId") == session)
    mine = [e for e in browser.events if e.get("sessionId") == session]
    requests = [e["params"]["request"]["url"] for e in mine if e["method"] == "Network.requestWillBeSent"]
    errors = [e for e in mine if (e["method"] == "Log.entryAdded" and e["params"]["entry"]["level"] == "error")
              or (e["method"] == "Runtime.consoleAPICalled" and e["params"]["type"] == "error")
              or e["method"] == "Runtime.exceptionThrown"]
    return session, [r for r in requests if r != url], errors


class Page(html.parser.HTMLParser):
    """What the tests read of the DOM: the rows tables' cells by statement,
    the digit charts' bars, the elements' names."""

    def __init__(self):
        super().__init__()
        self.statement = 0
        self.tables = {}   # statement -> rows of cell texts
        self.bars = {}     # statement -> count of rect.bar
        self.tags = set()
        self.in_rows = False
        self.in_body = False
        self.cell = None

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        self.tags.add(tag)
        if tag == "section" and attrs.get("id", "").startswith("statement-"):
            self.statement = int(attrs["id"].split("-")[1])
        if tag == "table" and attrs.get("class") == "rows":
            self.in_rows = True
            self.tables[self.statement] = []
        if self.in_rows and tag == "tbody":
            self.in_body = True
        if self.in_body and tag == "tr":
            self.tables[self.statement].append([])
        if self.in_body and tag == "td":
            self.cell = ""
        if tag == "rect" and "bar" in attrs.get("class", "").split():
            self.bars[self.statement] = self.bars.get(self.statement, 0) + 1

    def handle_endtag(self, tag):
        if tag == "td" and self.cell is not None:
            self.tables[self.statement][-1].append(self.cell)
            self.cell = None
        if tag == "table":
            self.in_rows = self.in_body = False

    def handle_data(self, data):
        if self.cell is not None:
            self.cell += data


def make_ledger(path):
    db = sqlite3.connect(path)
    db.execute("CREATE TABLE vendors(id INTEGER PRIMARY KEY, name TEXT)")
    db.executemany("INSERT INTO vendors(name) VALUES (?)", [
        ("<script>alert('x')</script>",), ("\"><img src=http://127.0.0.1:9/i.png>",),
        ("Acme & Sons",), ("<style>body{display:none}</style>",)])
    db.execute("CREATE TABLE journal(id INTEGER PRIMARY KEY, amount REAL)")
    db.executemany("INSERT INTO journal(amount) VALUES (?)", [(round(10 ** (1 + (i * 0.618) % 4), 2),) for i in range(3000)])
    db.commit()
    db.close()


SQL = """-- The first-digit test of the journal as a digit table.
SELECT g.value ->> 'digits' AS digits, g.value ->> 'count' AS count,
       g.value ->> 'share' AS share, g.value ->> 'expected' AS expected, g.value ->> 'z' AS z
FROM (SELECT benford_table(amount, 'F1') AS t FROM journal) AS d, json_each(d.t) AS g;
-- Vendors, whatever their names hold.
SELECT id, name FROM vendors ORDER BY id;
-- A long list that spans several printed pages.
SELECT id, amount, 'line ' || id AS label FROM journal WHERE id <= 400 ORDER BY id;
"""


def pdf_pages(pdf):
    info = subprocess.run(["pdfinfo", pdf], capture_output=True, text=True, check=True).stdout
    pages = int(next(l for l in info.splitlines() if l.startswith("Pages:")).split()[1])
    texts = []
    for page in range(1, pages + 1):
        texts.append(subprocess.run(["pdftotext", "-layout", "-f", str(page), "-l", str(page), pdf, "-"],
                                    capture_output=True, text=True, check=True).stdout)
    return pages, texts


def main():
    run = sys.argv[1]
    work = tempfile.mkdtemp(prefix="ledgrix-paper-")
    make_ledger(os.path.join(work, "ledger.db"))
    with open(os.path.join(work, "audit.sql"), "w") as f:
        f.write(SQL)
    done = subprocess.run([run, "--paper", "paper.html", "audit.sql", "ledger.db", "report.tab"], cwd=work,
                          capture_output=True, text=True)
    check(done.returncode == 0, "ledgrix-run writes the paper: " + done.stderr.strip().replace("\n", " | "))
    paper = os.path.join(work, "paper.html")
    url = "file://" + paper
    report = [line.split("\t") for line in open(os.path.join(work, "report.tab"), encoding="utf-8").read().splitlines()]

    browser = Browser(os.path.join(work, "profile"))
    try:
        # The listener is live: a page that asks for an image is counted.
        probe = os.path.join(work, "probe.html")
        with open(probe, "w") as f:
            f.write('<!DOCTYPE html><img src="http://127.0.0.1:9/probe.png">')
        _, probe_requests, _ = open_page(browser, "file://" + probe)
        check(len(probe_requests) == 1, "the request listener counts a page's request (%d)" % len(probe_requests))

        session, requests, errors = open_page(browser, url)
        check(requests == [], "the paper makes no network request: %s" % requests)
        check(errors == [], "the paper logs no console error: %s" % [json.dumps(e["params"])[:200] for e in errors])
        root = browser.send("DOM.getDocument", {"depth": 0}, session=session)["result"]["root"]["nodeId"]
        dom = browser.send("DOM.getOuterHTML", {"nodeId": root}, session=session)["result"]["outerHTML"]
        page = Page()
        page.feed(dom)
        check("script" not in page.tags and "img" not in page.tags, "no script or image element in the DOM")
        check("style" in page.tags, "the style is inline")

        # The report's rows, statement by statement, in the page's tables.
        digits = page.tables.get(1, [])
        vendors = page.tables.get(2, [])
        lines = page.tables.get(3, [])
        check(len(digits) == 9 and len(vendors) == 4 and len(lines) == 400,
              "the tables hold every row (%d, %d, %d)" % (len(digits), len(vendors), len(lines)))
        body = report[1:]
        check(digits == [row[:5] for row in body[:9]], "the digit table's cells are the report's")
        check([row[:2] for row in vendors] == [row[:2] for row in body[9:13]],
              "the vendors' cells are the report's, markup as text")
        check(any("<script>alert('x')</script>" == row[1] for row in vendors), "a vendor named <script> reads as text")
        check(page.bars.get(1) == 9, "the digit chart has one bar per digit group (%s)" % page.bars.get(1))

        # Printed on A4 and on Letter.
        for name, width, height in (("A4", 8.27, 11.69), ("Letter", 8.5, 11)):
            pdf = browser.send("Page.printToPDF", {"paperWidth": width, "paperHeight": height,
                                                   "printBackground": True}, session=session)["result"]["data"]
            path = os.path.join(work, "paper-%s.pdf" % name)
            with open(path, "wb") as f:
                f.write(base64.b64decode(pdf))
            pages, texts = pdf_pages(path)
            check(pages >= 3, "%s: the paper prints on several pages (%d)" % (name, pages))
            numbered = all(("Page %d of %d" % (i + 1, pages)) in text for i, text in enumerate(texts))
            check(numbered, "%s: every page says Page N of %d" % (name, pages))
            spanned = [text for text in texts if "line 2" in text or "line 3" in text]
            # The header's last column name, "label", is on no page but in a header.
            headers = all("label" in text for text in spanned)
            check(len(spanned) >= 2 and headers,
                  "%s: the long table's header repeats on each of its %d pages" % (name, len(spanned)))
    finally:
        browser.close()
    print("%d passed, %d failed" % (len(PASSED), len(FAILURES)))
    if FAILURES:
        return 1
    shutil.rmtree(work, ignore_errors=True)
    return 0


sys.exit(main())
