#!/usr/bin/env python3
"""orvane-cli stopped by SIGINT or SIGTERM at random moments of a replacement.

A tree of 3,000 pages is replaced in twenty times, each run interrupted after
a random delay. Each time: the status is 0 (the run ended first, or got the
signal after its last page) or 128 plus the signal and the run said it
stopped, on standard error and in its summary, every
page is wholly old or wholly new, as many are new as the summary counts, no
temporary is left, and `orvane-cli undo` brings back every original byte.
One more run gets a second SIGINT during its stop and leaves at once: still no
page is partial and the undo restores the tree. Undos, in text and JSON, are
interrupted too: status 130 exactly when one was cut short.

usage: stop_by_signal.py ORVANE-CLI
"""

import json
import os
import random
import re
import signal
import subprocess
import sys
import tempfile
import time

CLI = os.path.abspath(sys.argv[1])
OLD, NEW = "MARKER", "REPLACED"
PAGES = 3000


def page(number):
    # Pages of a few kilobytes, the marker in several lines, CR LF endings.
    body = "".join(f"<p>line {i} of page {number} {OLD} text</p>\r\n" for i in range(60))
    return f"<html><body>\r\n{body}</body></html>\r\n"


def write_tree(top):
    originals = {}
    for number in range(PAGES):
        directory = os.path.join(top, f"d{number % 30}", f"e{number % 7}")
        os.makedirs(directory, exist_ok=True)
        path = os.path.join(directory, f"p{number}.htm")
        with open(path, "w", newline="") as out:
            out.write(page(number))
        originals[path] = page(number).encode()
    return originals


def check_tree(top, originals, temporaries_allowed=False):
    """Returns how many pages are new; fails on a partial page or a temporary."""
    new = 0
    for directory, _, names in os.walk(top):
        for name in names:
            path = os.path.join(directory, name)
            if name.startswith(".orvane-") and temporaries_allowed:
                continue
            if name.startswith("."):
                raise AssertionError(f"left behind: {path}")
            with open(path, "rb") as stream:
                data = stream.read()
            old = originals[path]
            if data == old.replace(OLD.encode(), NEW.encode()):
                new += 1
            elif data != old:
                raise AssertionError(f"partial page: {path}")
    return new


def replace(top, env):
    return subprocess.Popen(
        [CLI, "replace", "--tree", top, "--pattern", "*.htm", OLD, NEW],
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)


def undo(top, env, originals):
    result = subprocess.run([CLI, "undo"], capture_output=True, env=env)
    if result.returncode != 0:
        raise AssertionError(f"undo failed: {result.stdout!r} {result.stderr!r}")
    if check_tree(top, originals) != 0:
        raise AssertionError("undo left new pages")


def main():
    rng = random.Random(int(os.environ.get("STOP_SEED", "0")) or None)
    with tempfile.TemporaryDirectory() as work:
        top = os.path.join(work, "site") + "/"
        env = dict(os.environ, XDG_STATE_HOME=os.path.join(work, "state"))
        originals = write_tree(top)

        # How long a whole run takes here sets the range of the delays.
        start = time.monotonic()
        whole = replace(top, env)
        whole.communicate()
        span = time.monotonic() - start
        undo(top, env, originals)

        stopped = partway = 0
        for attempt in range(20):
            signo = signal.SIGINT if attempt % 2 == 0 else signal.SIGTERM
            process = replace(top, env)
            # Not before the program can listen: a signal during its loading
            # ends it as it ends any program.
            time.sleep(rng.uniform(0.05, max(span, 0.1)))
            process.send_signal(signo)
            out, err = process.communicate()
            new = check_tree(top, originals)
            if process.returncode == 0:
                if new != PAGES:
                    raise AssertionError(f"status 0 with {new} of {PAGES} pages new")
            elif process.returncode == 128 + signo:
                stopped += 1
                if b"stopping after the file in hand" not in err:
                    raise AssertionError(f"no notice on standard error: {err!r}")
                # Only a run the signal cut short says so by its status; one
                # that got it after its last page ends with status 0.
                counted = re.search(rb"Stopped after (\d+) files?\.\n", out)
                if counted is None:
                    raise AssertionError(f"status {process.returncode} but not stopped: {out!r}")
                partway += 1
                if int(counted.group(1)) != new or not re.search(
                        rb"change\(s\) in \d+ files completed", out):
                    raise AssertionError(f"summary {out!r}, {new} pages new")
            else:
                raise AssertionError(f"status {process.returncode}: {err!r}")
            undo(top, env, originals)
        print(f"{stopped} of 20 runs interrupted, {partway} of them before their last page; "
              "every page whole and restored")

        # A second SIGINT during the stop leaves at once.
        process = replace(top, env)
        time.sleep(span / 3)
        process.send_signal(signal.SIGINT)
        process.send_signal(signal.SIGINT)
        process.communicate()
        if process.returncode not in (0, 130, -signal.SIGINT):
            raise AssertionError(f"status {process.returncode} after two interrupts")
        # Killed at once, it may leave the temporary of the file in hand; the
        # next run over the tree removes what a gone process left.
        check_tree(top, originals, temporaries_allowed=True)
        result = subprocess.run([CLI, "undo"], capture_output=True, env=env)
        if result.returncode != 0:
            raise AssertionError(f"undo failed: {result.stdout!r} {result.stderr!r}")
        if check_tree(top, originals, temporaries_allowed=True) != 0:
            raise AssertionError("undo left new pages")
        replace(top, env).communicate()
        undo(top, env, originals)
        if partway == 0:
            raise AssertionError("no run was stopped partway: the tree is too small here")

        # An undo cut short by a signal says so by its status, whether it
        # prints text or JSON, and the next undo finishes it.
        undo_stopped = 0
        for attempt in range(8):
            as_json = attempt % 2 == 1
            replace(top, env).communicate()
            process = subprocess.Popen([CLI, "undo"] + (["--json"] if as_json else []),
                                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
            time.sleep(rng.uniform(0.05, max(span, 0.1)))
            process.send_signal(signal.SIGINT)
            out, err = process.communicate()
            if process.returncode not in (0, 130):
                raise AssertionError(f"undo: status {process.returncode}: {err!r}")
            if as_json and process.returncode == 130 and not json.loads(out)["stopped"]:
                raise AssertionError(f"undo --json: status 130 but not stopped: {out!r}")
            undo_stopped += process.returncode == 130
            if process.returncode == 130:
                undo(top, env, originals)
            elif check_tree(top, originals) != 0:
                raise AssertionError("undo with status 0 left new pages")
        print(f"{undo_stopped} of 8 undos interrupted; each said so by its status")
    print("ok")


if __name__ == "__main__":
    main()
