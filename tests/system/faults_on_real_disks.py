#!/usr/bin/env python3
"""Replacement and undo when the world misbehaves, on real file systems.

Each scenario runs orvane-cli as a user would, breaks something real under it
(another program writing, a forced shutdown of a loop-mounted XFS, a file
system turned read-only, a disk that fills, the store's disk failing, a kill
-9 in the middle of a rewrite in place), and then checks the promise: every page is wholly old or
wholly new, every page left old is named (itself or its directory), the status
is 1 exactly when something is named, and after `orvane-cli undo` (run again
where the first is cut short) every page holds its original bytes, mode and
owner.

usage: faults_on_real_disks.py ORVANE-CLI [SCENARIO...]
Exit 77 (skipped) without root, a loop device, xfsprogs or tmpfs.
"""

import os
import re
import signal
import subprocess
import sys
import tempfile
import threading
import time

CLI = os.path.abspath(sys.argv[1])
WANTED = sys.argv[2:]
OLD, NEW = "MARKER", "REPLACED"


def skip(why):
    print(f"skipped: {why}")
    sys.exit(77)


def run(*args, check=True):
    result = subprocess.run(list(args), capture_output=True)
    if check and result.returncode != 0:
        raise RuntimeError(f"{args}: {result.stderr.decode(errors='replace')}")
    return result


class Disks:
    """A loop-mounted XFS for the pages and a tmpfs for a store elsewhere."""

    def __init__(self, work):
        self.work = work
        self.image = os.path.join(work, "xfs.img")
        self.xfs = os.path.join(work, "xfs")
        self.tmpfs = os.path.join(work, "tmpfs")
        os.mkdir(self.xfs)
        os.mkdir(self.tmpfs)
        self.device = None
        with open(self.image, "wb") as image:
            image.truncate(1 << 30)
        # No shared extents: a copy takes as long as its bytes, as on most disks.
        if run("mkfs.xfs", "-q", "-m", "reflink=0", self.image, check=False).returncode:
            skip("mkfs.xfs cannot make an image here")
        attached = run("losetup", "-f", "--show", self.image, check=False)
        if attached.returncode:
            skip("no loop device")
        self.device = attached.stdout.decode().strip()
        self.mount()
        if run("mount", "-t", "tmpfs", "-o", "size=128m", "tmpfs", self.tmpfs,
               check=False).returncode:
            skip("cannot mount a tmpfs here")

    def mount(self):
        if run("mount", "-t", "xfs", self.device, self.xfs, check=False).returncode:
            skip("cannot mount XFS here")

    def power_loss(self):
        """Nothing more reaches the disk; then a remount recovers its log."""
        run("xfs_io", "-x", "-c", "shutdown -f", self.xfs)

    def remount(self):
        run("umount", self.xfs)
        self.mount()

    def fresh(self):
        """Both disks empty again."""
        for top in (self.xfs, self.tmpfs):
            run("find", top, "-mindepth", "1", "-delete", check=False)

    def close(self):
        for mount in (self.xfs, self.tmpfs):
            subprocess.run(["umount", "-l", mount], capture_output=True)
        if self.device:
            subprocess.run(["losetup", "-d", self.device], capture_output=True)


class Site:
    """Pages in directories of a hundred, their original bytes kept aside."""

    def __init__(self, top, pages, size=1500, owner=None):
        self.top = top
        self.original = {}
        for n in range(pages):
            directory = os.path.join(top, f"d{n // 100:02}")
            os.makedirs(directory, exist_ok=True)
            path = os.path.join(directory, f"p{n:05}.htm")
            body = f"<p>{OLD} {n}</p>\r\n" + "".join(
                f"line {i} of page {n}\r\n" for i in range(size // 24))
            data = body.encode()
            with open(path, "wb") as page:
                page.write(data)
            os.chmod(path, 0o640 if n % 7 else 0o604)
            if owner is not None and n % 5 == 0:
                os.chown(path, owner, owner)
            self.original[path] = (data, os.stat(path))
        os.sync()

    def new_bytes(self, path):
        return self.original[path][0].replace(OLD.encode(), NEW.encode())

    def state(self, path):
        with open(path, "rb") as page:
            data = page.read()
        if data == self.original[path][0]:
            return "old"
        if data == self.new_bytes(path):
            return "new"
        return "other"


def named(stderr, path):
    """Whether the run named path or a directory holding it."""
    return any(path == p or path.startswith(p.rstrip("/") + "/") for p in stderr)


def failures(result):
    text = result.stderr.decode(errors="replace")
    return [m.group(1) for m in re.finditer(r"^orvane-cli: (/[^:]*): ", text, re.M)]


class Check:
    def __init__(self, scenario):
        self.scenario = scenario
        self.problems = []

    def expect(self, condition, what):
        if not condition:
            self.problems.append(what)

    def pages_whole_and_named(self, site, result, allow_appended=()):
        named_paths = failures(result)
        counts = {"old": 0, "new": 0, "other": 0}
        for path in site.original:
            state = site.state(path)
            if path in allow_appended and state == "other":
                continue
            counts[state] += 1
            self.expect(state != "other", f"{path} is neither old nor new")
            if state == "old":
                self.expect(named(named_paths, path), f"{path} was left old and not named")
        self.expect((result.returncode == 1) == bool(named_paths),
                    f"status {result.returncode} with {len(named_paths)} named")
        return counts

    def all_original(self, site, allow=()):
        back = 0
        for path, (data, info) in site.original.items():
            if path in allow:
                continue
            with open(path, "rb") as page:
                same = page.read() == data
            now = os.stat(path)
            same = same and (now.st_mode, now.st_uid, now.st_gid) == (
                info.st_mode, info.st_uid, info.st_gid)
            back += same
            self.expect(same, f"{path} does not hold its original bytes, mode and owner")
        return back

    def report(self, summary):
        if self.problems:
            print(f"FAILED {self.scenario}: {summary}")
            for problem in self.problems[:8]:
                print(f"    {problem}")
            if len(self.problems) > 8:
                print(f"    ... and {len(self.problems) - 8} more")
            return False
        print(f"ok {self.scenario}: {summary}")
        return True


def cli(state, *args):
    env = dict(os.environ, XDG_STATE_HOME=state)
    return subprocess.run([CLI, *args], capture_output=True, env=env)


def start(state, *args):
    env = dict(os.environ, XDG_STATE_HOME=state)
    return subprocess.Popen([CLI, *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            env=env)


def finish(process):
    out, err = process.communicate()
    return subprocess.CompletedProcess(process.args, process.returncode, out, err)


def journal_lines(state):
    try:
        with open(os.path.join(state, "orvane/undo/journal"), "rb") as journal:
            return journal.read().count(b"\nfile\t")
    except OSError:
        return 0


def wait_for(condition, timeout=60):
    end = time.time() + timeout
    while time.time() < end:
        if condition():
            return True
        time.sleep(0.002)
    return False


def undo_until_done(state, tries=3):
    result = None
    for _ in range(tries):
        result = cli(state, "undo")
        if result.returncode == 0:
            break
    return result


# --- the scenarios --------------------------------------------------------


def another_program_writes(disks):
    """Another program appends to 20 pages while a run keeps undo by link."""
    site = Site(os.path.join(disks.xfs, "site"), 3000)
    state = os.path.join(disks.xfs, "state")
    targets = sorted(site.original)[100::150]
    stop = threading.Event()

    def append():
        while not stop.is_set():
            for path in targets:
                with open(path, "ab") as page:
                    page.write(b"<!-- appended -->\r\n")
            time.sleep(0.001)

    writer = threading.Thread(target=append)
    writer.start()
    try:
        result = cli(state, "replace", "-j", "2", "--tree", site.top, OLD, NEW)
    finally:
        stop.set()
        writer.join()
    check = Check("another program writes during the run")
    named_paths = failures(result)
    for path in targets:
        with open(path, "rb") as page:
            data = page.read()
        still_old = data.startswith(site.original[path][0])
        check.expect(not still_old or named(named_paths, path),
                     f"{path} still holds the old text and was not named")
    check.pages_whole_and_named(site, result, allow_appended=targets)
    undone = cli(state, "undo")
    changed = failures(undone)
    check.all_original(site, allow=targets)
    for path in targets:
        with open(path, "rb") as page:
            check.expect(NEW.encode() not in page.read() or path in changed,
                         f"{path} keeps the new text after the undo and was not named")
    return check.report(f"{len(named_paths)} of {len(targets)} written pages named, "
                        f"status {result.returncode}, undo status {undone.returncode}")


def power_loss_during_a_run(disks):
    """A forced shutdown in the middle of a run that copies its originals."""
    site = Site(os.path.join(disks.xfs, "site"), 3000)
    state = os.path.join(disks.tmpfs, "state")
    process = start(state, "replace", "--tree", site.top, OLD, NEW)
    wait_for(lambda: journal_lines(state) >= 600 or process.poll() is not None)
    disks.power_loss()
    result = finish(process)
    disks.remount()
    check = Check("power loss during a run")
    counts = check.pages_whole_and_named(site, result)
    check.expect(result.returncode == 1, "the run was cut short and its status is 0")
    undone = undo_until_done(state)
    back = check.all_original(site)
    return check.report(f"{counts['new']} new, {counts['old']} old (named) after the remount; "
                        f"undo gave back {back} of {len(site.original)}")


def undo_onto_a_read_only_disk(disks):
    """The pages' file system turns read-only under an undo; later it works."""
    site = Site(os.path.join(disks.xfs, "site"), 3000)
    state = os.path.join(disks.tmpfs, "state")
    replaced = cli(state, "replace", "--tree", site.top, OLD, NEW)
    check = Check("undo onto a read-only disk")
    check.expect(replaced.returncode == 0, "the replacement failed")
    run("mount", "-o", "remount,ro", disks.xfs)
    first = cli(state, "undo")
    run("mount", "-o", "remount,rw", disks.xfs)
    check.expect(first.returncode == 1, "an undo that restored nothing said status 0")
    check.expect(len(failures(first)) == len(site.original),
                 f"{len(failures(first))} of {len(site.original)} named")
    second = cli(state, "undo")
    check.expect(b"Nothing to undo" not in second.stdout, "the second undo found nothing")
    back = check.all_original(site)
    return check.report(f"first undo named {len(failures(first))}; the second gave back {back}")


def power_loss_during_an_undo(disks):
    """A forced shutdown while an undo puts copies back; the undo again."""
    site = Site(os.path.join(disks.xfs, "site"), 3000)
    state = os.path.join(disks.tmpfs, "state")
    check = Check("power loss during an undo")
    check.expect(cli(state, "replace", "--tree", site.top, OLD, NEW).returncode == 0,
                 "the replacement failed")
    last = sorted(site.original)[-1]
    process = start(state, "undo")
    wait_for(lambda: site.state(last) == "old" or process.poll() is not None)
    time.sleep(0.2)
    disks.power_loss()
    first = finish(process)
    disks.remount()
    second = undo_until_done(state)
    back = check.all_original(site)
    check.expect(second.returncode == 0, f"the undo after the remount: status {second.returncode}")
    return check.report(f"first undo status {first.returncode}, "
                        f"{len(failures(first))} named; then {back} back")


def undo_cut_short_table(disks):
    """An undo killed or cut by a power loss at several moments, with the
    store on the pages' disk and on another, over pages some of which have
    two names; the next undo finishes it. Each
    try counts pages neither old nor new, pages left new that no undo named,
    a wrong status and an undo that left a page without its bytes, mode,
    owner or time."""
    rows = []
    check = Check("undo cut short, a table")
    for cut in ("power loss", "kill -9"):
        for store in ("same disk", "other disk"):
            row = {"tries": 0, "damaged": 0, "unnamed": 0, "status wrong": 0, "incomplete": 0}
            for share in (0.1, 0.5, 0.9):
                disks.fresh()
                site = Site(os.path.join(disks.xfs, "site"), 600)
                # Pages with a second name are rewritten and put back in place.
                for path in sorted(site.original)[::25]:
                    os.link(path, path.replace("/p", "/h"))
                top = disks.xfs if store == "same disk" else disks.tmpfs
                state = os.path.join(top, "state")
                if cli(state, "replace", "--tree", site.top, OLD, NEW).returncode != 0:
                    check.expect(False, f"{cut}, {store}: the replacement failed")
                    continue
                row["tries"] += 1
                target = sorted(site.original)[int(share * len(site.original))]
                process = start(state, "undo")
                wait_for(lambda: site.state(target) == "old" or process.poll() is not None)
                if cut == "power loss":
                    disks.power_loss()
                else:
                    process.kill()
                first = finish(process)
                if cut == "power loss":
                    disks.remount()
                states = {path: site.state(path) for path in site.original}
                row["damaged"] += sum(state_ == "other" for state_ in states.values())
                if first.returncode == 0:
                    # A complete undo must have put back every page.
                    row["unnamed"] += sum(state_ == "new" for state_ in states.values())
                second = undo_until_done(state, tries=1)
                if second.returncode != 0:
                    row["status wrong"] += 1
                for path, (data, info) in site.original.items():
                    now = os.stat(path)
                    with open(path, "rb") as page:
                        same = page.read() == data
                    same = same and (now.st_mode, now.st_uid, now.st_gid, now.st_mtime_ns) == (
                        info.st_mode, info.st_uid, info.st_gid, info.st_mtime_ns)
                    if not same:
                        row["incomplete"] += 1
                        break
            rows.append((cut, store, row))
    print("| cut | store | tries | damaged | unnamed | status wrong | undo incomplete |")
    print("|---|---|---:|---:|---:|---:|---:|")
    for cut, store, row in rows:
        print(f"| {cut} | {store} | {row['tries']} | {row['damaged']} | {row['unnamed']} | "
              f"{row['status wrong']} | {row['incomplete']} |")
        for what in ("damaged", "unnamed", "status wrong", "incomplete"):
            check.expect(row[what] == 0, f"{cut}, {store}: {row[what]} {what}")
    return check.report(f"{sum(row['tries'] for _, _, row in rows)} tries")


def store_disk_fills(disks):
    """The undo store's file system fills up while a run copies originals."""
    site = Site(os.path.join(disks.xfs, "site"), 3000, size=2000)
    state = os.path.join(disks.tmpfs, "state")
    filler = os.path.join(disks.tmpfs, "filler")
    process = start(state, "replace", "--tree", site.top, OLD, NEW)
    wait_for(lambda: journal_lines(state) >= 300 or process.poll() is not None)
    subprocess.run(["dd", "if=/dev/zero", f"of={filler}", "bs=1M"], capture_output=True)
    result = finish(process)
    check = Check("the store's disk fills")
    counts = check.pages_whole_and_named(site, result)
    check.expect(result.returncode == 1, "status 0 though the store filled")
    check.expect(b"cannot keep the original" in result.stderr,
                 "no page was named for its original")
    undone = cli(state, "undo")
    check.expect(b"Nothing to undo" not in undone.stdout, "the undo found nothing")
    back = check.all_original(site)
    os.unlink(filler)
    return check.report(f"{counts['new']} new, {counts['old']} old and named; "
                        f"undo gave back {back} of {len(site.original)}")


def store_disk_fails(disks):
    """The undo store's file system fails (a shut-down XFS, every call EIO):
    undo and review name the store with the reason and fail, never take it
    for an empty one; once the disk is back, undo gives everything back."""
    site = Site(os.path.join(disks.tmpfs, "site"), 300)
    state = os.path.join(disks.xfs, "state")
    check = Check("the store's disk fails")
    check.expect(cli(state, "replace", "--tree", site.top, OLD, NEW).returncode == 0,
                 "the replacement failed")
    disks.power_loss()
    said = []
    for command in (["undo"], ["undo", "--dry-run"], ["review"], ["review", "--diff"]):
        result = cli(state, *command)
        name = " ".join(command)
        check.expect(result.returncode == 1, f"{name}: status {result.returncode}")
        check.expect(b"Nothing to" not in result.stdout + result.stderr,
                     f"{name}: took the failing store for an empty one")
        reason = re.search(rb"^orvane-cli: [^\n]*orvane/undo/: (.+)$", result.stderr, re.M)
        check.expect(reason is not None, f"{name}: no store named with a reason: "
                                         f"{result.stderr!r}")
        if reason:
            said.append(reason.group(1).decode(errors="replace"))
    check.expect(all(site.state(path) == "new" for path in site.original),
                 "a page changed while the store could not be read")
    disks.remount()
    undone = cli(state, "undo")
    check.expect(undone.returncode == 0, f"the undo after the remount: status "
                                         f"{undone.returncode} {undone.stderr!r}")
    back = check.all_original(site)
    return check.report(f"said {sorted(set(said))}; after the remount undo gave back {back} "
                        f"of {len(site.original)}")


def killed_in_place(disks):
    """kill -9 at several moments of the rewrite in place of a large page
    with two names; the next start settles it, an undo gives it back."""
    check = Check("kill -9 during a rewrite in place")
    outcomes = []
    for moment in ("while its backup is written", "while the page is written",
                   "never (control)"):
        disks.fresh()
        directory = os.path.join(disks.xfs, "site")
        os.makedirs(directory)
        page = os.path.join(directory, "big.htm")
        line = f"a line that holds the {OLD} in a large page\r\n".encode()
        original = line * 1_300_000
        with open(page, "wb") as out:
            out.write(original)
        os.chown(page, 4321, 4321)
        os.chmod(page, 0o640)
        os.link(page, os.path.join(directory, "other-name.htm"))
        os.sync()
        # On the page's disk: there the copy of its original fits the budget.
        state = os.path.join(disks.xfs, "state")
        backup = os.path.join(directory, ".big.htm.orvane-backup")
        process = start(state, "replace", OLD, NEW, page)
        if moment.startswith("while its backup"):
            wait_for(lambda: os.path.exists(backup) and os.path.getsize(backup) > 0
                     or process.poll() is not None)
            if os.path.exists(backup):
                info = os.stat(backup)
                check.expect((info.st_uid, info.st_gid) == (4321, 4321),
                             "the backup is not the page's owner's")
        elif moment.startswith("while the page"):
            def started():
                with open(page, "rb") as data:
                    return NEW.encode() in data.read(200)
            wait_for(lambda: started() or process.poll() is not None)
        if moment != "never (control)":
            process.send_signal(signal.SIGKILL)
        process.communicate()
        settled = cli(state, "undo", "--dry-run")  # any start settles
        with open(page, "rb") as data:
            now = data.read()
        whole = "old" if now == original else (
            "new" if now == original.replace(OLD.encode(), NEW.encode()) else "half")
        check.expect(whole != "half", f"{moment}: the page is half old, half new")
        check.expect(not os.path.exists(backup), f"{moment}: the backup is still there")
        if moment.startswith("while the page"):
            # Put back, or kept whole when the kill came after the last byte:
            # either way the start names the page.
            check.expect(b"big.htm: " in settled.stderr,
                         f"{moment}: the start did not say what became of the page")
        undone = cli(state, "undo")
        with open(page, "rb") as data:
            check.expect(data.read() == original, f"{moment}: the undo did not give it back")
        info = os.stat(page)
        check.expect((info.st_uid, info.st_nlink) == (4321, 2),
                     f"{moment}: owner or links changed")
        outcomes.append(f"{moment}: {whole} after the kill, "
                        f"{'told' if b'big.htm' in settled.stderr else 'nothing to tell'}, "
                        f"undo status {undone.returncode}")
    return check.report("; ".join(outcomes))


def tree_loses_a_directory(disks):
    """A forced shutdown before a tree run reaches most of its directories:
    none of them may be passed over without a word."""
    site = Site(os.path.join(disks.xfs, "site"), 3000)
    state = os.path.join(disks.tmpfs, "state")
    process = start(state, "replace", "--no-undo", "--tree", site.top, OLD, NEW)
    first = sorted(site.original)[0]
    wait_for(lambda: site.state(first) == "new" or process.poll() is not None)
    disks.power_loss()
    result = finish(process)
    disks.remount()
    check = Check("a tree loses its directories")
    counts = check.pages_whole_and_named(site, result)
    return check.report(f"{counts['new']} new, {counts['old']} old, "
                        f"{len(failures(result))} named, status {result.returncode}")


SCENARIOS = [another_program_writes, power_loss_during_a_run, undo_onto_a_read_only_disk,
             power_loss_during_an_undo, undo_cut_short_table, store_disk_fills, store_disk_fails,
             killed_in_place, tree_loses_a_directory]


def main():
    if os.geteuid() != 0:
        skip("needs root for loop and tmpfs mounts")
    for tool in ("mkfs.xfs", "xfs_io", "losetup", "mount", "umount"):
        if subprocess.run(["sh", "-c", f"command -v {tool}"], capture_output=True).returncode:
            skip(f"{tool} is missing (xfsprogs, mount)")
    ok = True
    with tempfile.TemporaryDirectory() as work:
        disks = Disks(work)
        try:
            for scenario in SCENARIOS:
                if WANTED and scenario.__name__ not in WANTED:
                    continue
                disks.fresh()
                ok = scenario(disks) and ok
        finally:
            disks.close()
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
