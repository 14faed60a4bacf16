#!/usr/bin/python3
"""End-to-end scenes of the real zrkview window, seen as a screen reader sees them.

Runs inside a virtual display and a private D-Bus session (e2e_smoke.sh arranges both). The
program runs with Qt's AT-SPI bridge always on; every control is found, and every text and
list row read, through the AT-SPI tree that a screen reader walks. Clicks go to the middle of
a control's extents as AT-SPI gives them, keys and text go through xdotool, and every step
waits for what it needs (a window, a status text, a row count, a selection) within a generous
bound; a step that times out names what it waited for. Each screenshot is taken again until
the window's area shows more than one colour, and kept.

Usage: e2e_smoke.py ZRKVIEW OUT_DIR   (OUT_DIR holds Config.ini and first.ini)
"""

import os
import re
import signal
import subprocess
import sys
import time

# Generous: a loaded machine must never fail a step that a fast one passes.
BOUND = float(os.environ.get("ZRK_E2E_BOUND", "60"))
GREY = b"\x80\x80\x80"  # the preview canvas's background, 0xFF808080

# Texts the window shows, as the program words them. The first start's status line is the
# whole welcome text; both ends are checked, so that a cut-off text fails.
WELCOME_HEAD = "欢迎来到幻想乡"
WELCOME_TAIL = "咩哈哈！"
FOUND_ZH = re.compile(r"查找到 (\d+) 个相关项目")
LOGO = "..\\data\\ui\\LOGO.PNG"
WELCOME_TXT = "..\\data\\text\\welcome.txt"
MUST_LIST = ["..\\data\\config\\game.ini", WELCOME_TXT, LOGO]
# The words of loading in each language: its button, the message box's caption, the status
# line (its group: the count of files) and the list's accessible name.
CHINESE = dict(load="载入Data", message="信息：", loaded=r"共载入 (\d+) 个文件", list="文件列表")
ENGLISH = dict(load="Load Data", message="Information", loaded=r"^\d+ ms  (\d+) files loaded",
               list="File list")


class Failure(Exception):
    pass


def log(text):
    print(f"[{time.monotonic() - START:6.1f} s] {text}", flush=True)


START = time.monotonic()


def wait_for(what, probe, bound=BOUND):
    """Returns probe()'s first true value; fails naming `what` when none came within bound."""
    deadline = time.monotonic() + bound
    last_error = None
    while True:
        pump()
        try:
            value = probe()
            if value:
                return value
        except Exception as e:  # a control that went away between two calls: try again
            last_error = e
        if time.monotonic() > deadline:
            extra = f" (last error: {last_error})" if last_error else ""
            keep_tree()
            raise Failure(f"waited {bound:.0f} s for {what}{extra}")
        time.sleep(0.1)


# ---------------------------------------------------------------------------------------------
# AT-SPI

pyatspi = None
GLib = None


def start_atspi():
    global pyatspi, GLib
    import pyatspi as _pyatspi
    from gi.repository import GLib as _GLib

    pyatspi, GLib = _pyatspi, _GLib


def pump():
    """Lets libatspi handle what the bus sent (events, the apps that came and went)."""
    if GLib is None:
        return
    ctx = GLib.MainContext.default()
    while ctx.pending():
        ctx.iteration(False)


def state_has(acc, state):
    return acc.getState().contains(state)


def showing(acc):
    return state_has(acc, pyatspi.STATE_SHOWING)


def children(acc):
    return [acc.getChildAtIndex(i) for i in range(acc.childCount)]


def descendants(acc, skip_tables=True):
    """Every showing descendant, depth first; the cells of tables are read through Table."""
    for child in children(acc):
        if child is None:
            continue
        try:
            if not showing(child):
                continue
            yield child
            if skip_tables and child.getRole() in (pyatspi.ROLE_TABLE, pyatspi.ROLE_TREE_TABLE):
                continue
            yield from descendants(child, skip_tables)
        except Exception:
            continue


def find(root, role=None, name=None, match=None):
    """The first showing descendant with that role whose name is `name` (or matches)."""
    for acc in descendants(root):
        if role is not None and acc.getRole() != role:
            continue
        if name is not None and acc.name != name:
            continue
        if match is not None and not re.search(match, acc.name or ""):
            continue
        return acc
    return None


def dump(acc, depth=0, lines=None):
    """The tree below acc as lines of role, name and extents: kept when a scene fails."""
    lines = [] if lines is None else lines
    try:
        extra = ""
        if acc.getRole() in (pyatspi.ROLE_TABLE, pyatspi.ROLE_TREE_TABLE):
            extra = f" rows={acc.queryTable().nRows}"
        try:
            extra += f" at={tuple(extents(acc))}"
        except Exception:
            pass
        lines.append(f"{'  ' * depth}{describe(acc)}{extra}"
                     f"{'' if showing(acc) else ' (hidden)'}")
        if not extra.startswith(" rows"):
            for child in children(acc):
                if child is not None:
                    dump(child, depth + 1, lines)
    except Exception as e:
        lines.append(f"{'  ' * depth}? {e}")
    return lines


TREE_FILE = None


def keep_tree():
    """Writes what AT-SPI showed when a wait failed, for the one who reads the failure."""
    if pyatspi is None or not TREE_FILE:
        return
    with open(TREE_FILE, "w") as t:
        for app in children(pyatspi.Registry.getDesktop(0)):
            if app is not None:
                t.write("\n".join(dump(app)) + "\n")
        for pid, menus in MENU_EVENTS.items():
            for m in menus:
                t.write(f"menu of {pid}:\n" + "\n".join(dump(m, 1)) + "\n")


def describe(acc):
    return f"{acc.getRoleName()} '{acc.name}'"


class App:
    """The running program as AT-SPI shows it: found by its process id."""

    def __init__(self, pid, label):
        self.pid = pid
        self.label = label
        self.acc = wait_for(f"{label} (pid {pid}) on the accessibility bus", self._find)
        # Read every property afresh: nothing runs an event loop that would keep a cache true.
        self.acc.setCacheMask(pyatspi.cache.NONE)

    def _find(self):
        desktop = pyatspi.Registry.getDesktop(0)
        for app in children(desktop):
            if app is not None and app.get_process_id() == self.pid:
                return app
        return None

    def windows(self):
        return [w for w in children(self.acc) if w is not None and showing(w)]

    def window(self, name=None, match=None):
        """The showing window of that name, once it is the active one: the window manager has
        placed it and given it the focus, so that its extents are where clicks land and keys
        go to it."""
        def probe():
            for w in self.windows():
                if (name is not None and w.name == name) or (
                        match is not None and re.search(match, w.name or "")):
                    return w if state_has(w, pyatspi.STATE_ACTIVE) else None
            return None

        what = f"{self.label}'s window named " + (repr(name) if name else f"like /{match}/")
        return wait_for(what + ", active", probe)

    def no_window(self, name):
        wait_for(f"{self.label}'s window {name!r} to close",
                 lambda: all(w.name != name for w in self.windows()))


def control(root, what, role=None, name=None, match=None):
    return wait_for(f"{what} in {describe(root)}",
                    lambda: find(root, role=role, name=name, match=match))


def extents(acc):
    e = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return e.x, e.y, e.width, e.height


def status(frame):
    bar = find(frame, role=pyatspi.ROLE_STATUS_BAR)
    if bar is None:
        return None
    return " | ".join(l.name for l in descendants(bar) if l.getRole() == pyatspi.ROLE_LABEL)


def wait_status(frame, pattern, what):
    seen = []

    def probe():
        text = status(frame)
        seen[:] = [text]
        return re.search(pattern, text or "")

    try:
        return wait_for(f"the status line to read {what}", probe)
    except Failure as f:
        raise Failure(f"{f}; it reads {seen[0]!r}") from None


def rows(table, column=0):
    t = table.queryTable()
    return [t.getAccessibleAt(r, column).name for r in range(t.nRows)]


def selected_rows(table):
    return list(table.queryTable().getSelectedRows())


def cell(table, row, column=0):
    return table.queryTable().getAccessibleAt(row, column)


def text_of(acc):
    t = acc.queryText()
    return t.getText(0, t.characterCount)


def focused(acc):
    return state_has(acc, pyatspi.STATE_FOCUSED)


def menus_of(app):
    """Popup menus the program shows. Qt keeps popups out of the application's children, so
    they are found as a screen reader finds them: by the events that say they appeared."""
    return [m for m in MENU_EVENTS.get(app.pid, []) if _alive_showing(m)]


def _alive_showing(acc):
    try:
        return showing(acc) and acc.childCount > 0
    except Exception:
        return False


MENU_EVENTS = {}


def listen_for_menus():
    def on_event(event):
        try:
            src = event.source
            if src.getRole() not in (pyatspi.ROLE_MENU, pyatspi.ROLE_POPUP_MENU):
                return
            pid = src.getApplication().get_process_id()
            known = MENU_EVENTS.setdefault(pid, [])
            if all(src != k for k in known):
                known.append(src)
        except Exception:
            pass

    pyatspi.Registry.registerEventListener(
        on_event, "object:state-changed:showing", "window:activate", "object:state-changed:visible",
        "window:create")


# ---------------------------------------------------------------------------------------------
# The display


def xdotool(*args):
    subprocess.run(["xdotool", *map(str, args)], check=True)


def click(acc, button=1, left=None):
    """Clicks the middle of acc's extents, or `left` pixels in from its left edge (where a
    list row's name begins: the picture preview may cover the middle of the list)."""
    x, y, w, h = wait_for(f"{describe(acc)} to lie on the screen",
                          lambda: (lambda e: e if e[2] > 0 and e[3] > 0 and e[0] >= 0 and e[1] >= 0
                                   else None)(extents(acc)))
    xdotool("mousemove", x + (w // 2 if left is None else min(left, w // 2)), y + h // 2,
            "click", button)


def key(*keys):
    xdotool("key", "--clearmodifiers", *keys)


def type_text(text):
    xdotool("type", "--delay", 30, text)


def pixels(png, box):
    """The RGB bytes of box (x, y, w, h) of a screenshot."""
    x, y, w, h = box
    return subprocess.run(
        ["/usr/bin/convert", png, "-crop", f"{w}x{h}+{x}+{y}", "+repage", "-depth", "8", "rgb:-"],
        check=True, stdout=subprocess.PIPE).stdout


def colours(data):
    return {data[i:i + 3] for i in range(0, len(data), 3)}


def grey_share(data):
    n = len(data) // 3
    return sum(1 for i in range(0, len(data), 3) if data[i:i + 3] == GREY) / max(n, 1)


class Shots:
    def __init__(self, out):
        self.out = out

    def take(self, name, acc, check=None, what="more than one colour"):
        """Screenshots the whole screen until acc's area shows more than one colour (and
        check(png) holds); keeps the last one as NAME.png."""
        png = os.path.join(self.out, name + ".png")
        box = extents(acc)
        seen = []

        def probe():
            subprocess.run(["/usr/bin/import", "-window", "root", png], check=True)
            data = pixels(png, box)
            n = len(colours(data))
            seen[:] = [n]
            if n < 2:
                return False
            return check(png) if check else True

        try:
            wait_for(f"screenshot {name} to show {describe(acc)} at {box} with {what}", probe)
        except Failure as f:
            raise Failure(f"{f}; the area had {seen[0] if seen else '?'} colour(s)") from None
        log(f"screenshot {name}.png")


# ---------------------------------------------------------------------------------------------
# The scenes


class Viewer:
    def __init__(self, binary, out, log_name, args, lang="C.UTF-8"):
        env = dict(os.environ)
        for k in ("LANGUAGE", "LC_ALL", "LC_MESSAGES"):
            env.pop(k, None)
        env.update(LANG=lang, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
        self.log = open(os.path.join(out, log_name), "w")
        try:
            self.proc = subprocess.Popen([binary, *args], env=env, stdout=self.log,
                                         stderr=subprocess.STDOUT, cwd=out)
        except OSError as e:
            raise Failure(f"cannot start {binary}: {e}") from None
        self.app = App(self.proc.pid, f"zrkview ({log_name})")

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=BOUND)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.log.close()


def main_frame(app, caption_match):
    return app.window(match=caption_match)


def confirm(app, dialog):
    """Presses the message box's only button, as a person does, and waits for it to close."""
    name = dialog.name
    button = control(dialog, "the message box's button", role=pyatspi.ROLE_PUSH_BUTTON)
    click(button)
    app.no_window(name)


def read_list(frame, name):
    return control(frame, f"the list {name!r}", role=pyatspi.ROLE_TABLE, name=name)


def wait_rows(table, count, what):
    seen = []

    def probe():
        names = rows(table)
        seen[:] = [len(names)]
        return names if len(names) == count else None

    try:
        return wait_for(f"{what} to show {count} rows", probe)
    except Failure as f:
        raise Failure(f"{f}; it shows {seen[0] if seen else '?'}") from None


def act_until(what, act, probe):
    """Does act (a click or a key that does no harm twice) and waits for probe; acts again when
    a while passes with nothing come of it: the display now and then drops an input that comes
    just after a window opened or closed. The last try waits the whole bound."""
    for attempt in range(3):
        act()
        try:
            return wait_for(what, probe, bound=BOUND if attempt == 2 else BOUND / 6)
        except Failure:
            if attempt == 2:
                raise
            log(f"nothing came of the input yet, again: {what}")


def select_row(table, row, what):
    """Clicks the row's first cell until it is the selected row with the focus."""
    act_until(f"row {row} ({what}) to be selected with the focus",
              lambda: click(cell(table, row), left=20),
              lambda: selected_rows(table) == [row] and focused(table))


def open_entry_menu(app, table, row, what):
    select_row(table, row, what)
    click(cell(table, row), button=3, left=20)
    return wait_for(f"the entry menu over {what}", lambda: next(iter(menus_of(app)), None))


def nameless(root):
    """The showing, enabled controls below root that take the focus but have no name: what a
    screen reader would announce as nothing."""
    found = []
    for acc in descendants(root):
        state = acc.getState()
        if (state.contains(pyatspi.STATE_FOCUSABLE) and state.contains(pyatspi.STATE_ENABLED)
                and not (acc.name or "").strip()):
            found.append(describe(acc))
    return found


def check_names(frame, filter_name):
    """Every control of the window has a name, the filter box in the menu bar's corner among
    them: it must be in the tree at all to be heard."""
    control(frame, f"the filter box {filter_name!r}", role=pyatspi.ROLE_TEXT, name=filter_name)
    missing = nameless(frame)
    if missing:
        keep_tree()
        raise Failure(f"controls without a name in {describe(frame)}: {missing}")


def menu_item(menu, name):
    return wait_for(f"the menu item {name!r}",
                    lambda: next((i for i in children(menu) if i is not None and i.name == name),
                                 None))


def scene_first_start(binary, out, shots):
    log("first start: the folder prompt, then the window with the welcome text")
    v = Viewer(binary, out, "first.log", ["--config", os.path.join(out, "first.ini")])
    try:
        prompt = v.app.window(name="请选择导出文件保存目录")
        shots.take("first-start-prompt", prompt)
        cancel = control(prompt, "the prompt's cancel button", role=pyatspi.ROLE_PUSH_BUTTON,
                         match=r"^(Cancel|取消)$")
        click(cancel)
        frame = main_frame(v.app, "资源查看器")
        wait_status(frame, re.escape(WELCOME_HEAD) + ".*" + re.escape(WELCOME_TAIL),
                    "the whole welcome text")
        shots.take("first-start-window", frame)
    finally:
        v.stop()


def scene_open_failed(binary, out, shots):
    log("a pack that cannot be opened")
    missing = os.path.join(out, "missing", "Data.zrk")
    v = Viewer(binary, out, "missing.log",
               ["--config", os.path.join(out, "Config.ini"), missing])
    try:
        box = v.app.window(name="c错误")
        wait_for("the error message to name the pack and say why",
                 lambda: any(missing in l.name and "找不到文件" in l.name
                             for l in descendants(box) if l.getRole() == pyatspi.ROLE_LABEL))
        shots.take("open-failed", box)
    finally:
        v.stop()


def load(app, frame, words, shots, shot):
    """Loads the pack with the load button; the list shows as many rows as the status line
    counts, among them the demo's known entries."""
    click(control(frame, f"the button {words['load']!r}", role=pyatspi.ROLE_PUSH_BUTTON,
                  name=words["load"]))
    message = app.window(name=words["message"])
    count = int(wait_status(frame, words["loaded"], "the count of files loaded").group(1))
    shots.take(shot, message)
    table = read_list(frame, words["list"])
    names = wait_rows(table, count, "the file list")
    for name in MUST_LIST:
        if name not in names:
            raise Failure(f"the file list lacks {name}; it shows {names}")
    return message, table, names


def scene_chinese(binary, out, shots):
    log("the demo pack in Chinese")
    v = Viewer(binary, out, "viewer.log", ["--config", os.path.join(out, "Config.ini")])
    try:
        app = v.app
        frame = main_frame(app, "资源查看器")
        message, table, names = load(app, frame, CHINESE, shots, "loaded-with-message")
        confirm(app, message)
        shots.take("zrkview-loaded", table)

        check_names(frame, "筛选")

        log("a menu opened with Alt+F and left with Escape, Escape gives the focus back")
        bar = control(frame, "the menu bar", role=pyatspi.ROLE_MENU_BAR)
        title = wait_for("the menu title 文件", lambda: next(
            (c for c in children(bar) if c is not None and c.name == "文件"), None))
        popup = wait_for("the menu 文件 under its title", lambda: title.getChildAtIndex(0))
        select_row(table, 0, names[0])
        main_frame(app, "资源查看器")
        # A second Alt+F, should the first come late, finds the menu open and leaves it so.
        act_until("the menu 文件 to open", lambda: key("alt+f"), lambda: showing(popup))
        key("Escape")
        wait_for("the menu 文件 to close", lambda: not showing(popup))
        key("Escape")
        wait_for("the file list to have the focus again", lambda: focused(table))
        key("Down")
        wait_for("Down to choose the next row", lambda: selected_rows(table) == [1])

        log("the rename question's field is named by the question")
        key("F2")
        rename = app.window(name="重命名")
        field = control(rename, "the rename field", role=pyatspi.ROLE_TEXT)
        if not field.name.startswith("请输入新的文件名"):
            raise Failure(f"the rename field is named {field.name!r}, not by its question")
        if nameless(rename):
            raise Failure(f"controls without a name in the rename question: {nameless(rename)}")
        key("Escape")
        app.no_window("重命名")
        main_frame(app, "资源查看器")

        log("choosing the first row and walking down to the image")
        select_row(table, 0, names[0])
        logo = names.index(LOGO)
        for r in range(1, logo + 1):
            key("Down")
            wait_for(f"row {r} ({names[r]}) to be selected after Down",
                     lambda: selected_rows(table) == [r])
        preview = control(frame, "the picture preview", name="图片预览")
        px = extents(preview)
        # The picture (256 x 128) covers little of the 350 x 350 canvas: most of it is grey.
        shots.take("zrkview-preview", preview,
                   check=lambda png: grey_share(pixels(png, px)) > 0.2,
                   what="the preview canvas's grey background")

        log("Find All from the search box with Enter")
        search = control(frame, "the search box", role=pyatspi.ROLE_TEXT, name="查找")
        click(search)
        wait_for("the search box to have the focus", lambda: focused(search))
        type_text("dds")
        wait_for("the search box to hold 'dds'", lambda: text_of(search) == "dds")
        key("Return")
        want = [n for n in names if "dds" in n.lower()]
        found = wait_status(frame, FOUND_ZH, "the count of entries found")
        if int(found.group(1)) != len(want):
            raise Failure(f"the status counts {found.group(1)} hits; the list has {len(want)}: "
                          f"{want}")
        results = read_list(frame, "查找结果")
        hits = wait_rows(results, len(want), "the search results")
        if sorted(hits) != sorted(want):
            raise Failure(f"the search results show {hits}, not {want}")
        shots.take("zrkview-found", results)

        log("editing welcome.txt from the entry menu")
        key("ctrl+a", "BackSpace")
        wait_for("the search box to be empty", lambda: text_of(search) == "")
        table = read_list(frame, "文件列表")
        wait_for("the search results to go", lambda: find(frame, name="查找结果") is None)
        menu = open_entry_menu(app, table, names.index(WELCOME_TXT), WELCOME_TXT)
        click(menu_item(menu, "编辑"))
        editor = app.window(match=re.escape("welcome.txt"))
        body = control(editor, "the editor's text", role=pyatspi.ROLE_TEXT)
        wait_for("the editor to show welcome.txt's text",
                 lambda: "Welcome to Vellmar." in text_of(body))
        shots.take("zrkview-editor", editor)
    finally:
        v.stop()


def scene_english(binary, out, shots):
    log("the demo pack in English")
    v = Viewer(binary, out, "viewer-en.log", ["--config", os.path.join(out, "Config.ini")],
               lang="en_US.UTF-8")
    try:
        app = v.app
        frame = main_frame(app, "Resource Viewer")
        control(frame, "the button 'Load Data'", role=pyatspi.ROLE_PUSH_BUTTON, name="Load Data")
        shots.take("en-start", frame)
        message, table, names = load(app, frame, ENGLISH, shots, "en-loaded-with-message")
        confirm(app, message)
        check_names(frame, "Filter")
        menu = open_entry_menu(app, table, names.index(WELCOME_TXT), WELCOME_TXT)
        menu_item(menu, "Edit")
        shots.take("en-entry-menu", menu)
        key("Escape")
        wait_for("the entry menu to close", lambda: not menus_of(app))
        click(control(frame, "the button 'Settings'", role=pyatspi.ROLE_PUSH_BUTTON,
                      name="Settings"))
        settings = app.window(name="Settings")
        export_dir = os.path.join(out, "export")
        wait_for(f"the settings window to show the export folder {export_dir}",
                 lambda: any(text_of(t) == export_dir for t in descendants(settings)
                             if t.getRole() == pyatspi.ROLE_TEXT))
        shots.take("en-settings", settings)
    finally:
        v.stop()


def start_session(out):
    """The accessibility bus and a window manager, so that dialogs get real focus."""
    helpers = []
    helpers.append(subprocess.Popen(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
    wait_for("the accessibility bus (org.a11y.Bus) on the session bus", lambda: subprocess.run(
        ["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
         "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", "string:org.a11y.Bus"],
        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout.decode().strip().endswith("true"))
    ready = os.path.join(out, "openbox.ready")
    helpers.append(subprocess.Popen(["openbox", "--startup", f"touch {ready}"],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
    wait_for("the window manager (openbox) to start", lambda: os.path.exists(ready))
    start_atspi()
    listen_for_menus()
    return helpers


def main():
    global TREE_FILE
    binary, out = sys.argv[1], sys.argv[2]
    TREE_FILE = os.path.join(out, "accessibility-tree.txt")
    helpers = []
    try:
        helpers = start_session(out)
        shots = Shots(out)
        scene_first_start(binary, out, shots)
        scene_open_failed(binary, out, shots)
        scene_chinese(binary, out, shots)
        scene_english(binary, out, shots)
    except Failure as f:
        print(f"FAILED: {f}", file=sys.stderr)
        if TREE_FILE and os.path.exists(TREE_FILE):
            print(f"the accessibility tree when it failed: {TREE_FILE}", file=sys.stderr)
        return 1
    finally:
        for h in reversed(helpers):
            h.send_signal(signal.SIGTERM)
            try:
                h.wait(timeout=10)
            except subprocess.TimeoutExpired:
                h.kill()
    log(f"every scene passed; screenshots in {out}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
