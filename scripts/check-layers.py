#!/usr/bin/env python3
"""Checks that every include in the source tree points down the layer stack,
and that the build and the README follow the same stack.

Each folder (or sub-folder) listed in LAYERS is one library and one layer; a
file belongs to the deepest listed folder that contains it. A file may include
headers of its own layer and of the layers below it, never above. The folders
beside the stack (SIDE) may include exactly what they list. OS headers may be
included only in platform/, in the tests and in the build-time tools. The
include graph between folders must have no cycle.

LAYERS is the one place the order is written. The rest is checked against it:
README.md's layout table and its link-order line list the layers top-down;
the top CMakeLists.txt adds their folders bottom-up, and so does the fuzz
build for the ones it builds; each layer's CMakeLists.txt builds the library
named after its folder, which links only libraries of layers below it, listed
top-down. (Files a tree lacks are not checked.)

Usage: check-layers.py [ROOT]   (default: the repository this script is in)
Prints one line per violation and exits 1 when there is any.
"""

import os
import re
import sys

# Top-down: each layer may include itself and everything after it, and links
# only libraries of the layers after it.
LAYERS = [
    "formats/lv2",    # the LV2 adapter and Talvern.lv2
    "formats/vst3",   # the VST3 adapter and Talvern.vst3
    "formats/clap",   # the CLAP adapter and Talvern.clap
    "formats",        # the format adapters' shared part over the VST 2.x effect
    "plugin",         # the library entry and the plug-in target
    "editor",         # editor forms and the skin module
    "effect",         # the plug-in's parameter set, processing chain, factory bank
    "host",           # the generic VST 2.x host binding
    "gfx",            # the graphics toolkit (its controls bind to the parameter model)
    "classlib/forms", # controls and forms over the window-system port
    "platform/ui",    # window system, drawing surface and JPEG ports of the editor
    "params",         # the parameter model
    "dsp",            # signal processing
    "state",          # program and bank state
    "sync",           # locks, interlocked values, change notification
    "classlib",       # the least of a class library
    "platform",       # the OS ports
]

# Beside the stack: folder -> the folders it may include (itself always).
SIDE = {
    "platform/testing": {"platform"},
    "hostkit": {"host", "platform", "formats/clap", "formats/vst3"},  # formats/*: the declarations only
    "apps": {"hostkit", "host", "platform"},
    # The tests' shared harness, which the benchmarks and tools use too.
    "tests/support": set(LAYERS) | {"platform/testing"},
    "tools": set(LAYERS) | {"platform/testing", "tests/support"},
    "bench": set(LAYERS) | {"hostkit", "platform/testing", "tests/support"},
    "tests": set(LAYERS) | {"hostkit", "platform/testing", "apps", "tests/support"},
}

# tools/ holds build-time generators (the skin pictures), never linked into the product.
OS_HEADER_ALLOWED = ("platform", "tests", "tools")

OS_HEADERS = re.compile(
    r"^(windows\.h|winreg\.h|commdlg\.h|shellapi\.h|shlobj\.h|io\.h|direct\.h|process\.h|"
    r"X11/.*|cairo.*|ft2build\.h|freetype/.*|jpeglib\.h|"
    r"unistd\.h|dlfcn\.h|fcntl\.h|pthread\.h|limits\.h|signal\.h|spawn\.h|dirent\.h|"
    r"ucontext\.h|termios\.h|poll\.h|sys/.*|linux/.*)$"
)

SOURCE_DIRS = LAYERS + list(SIDE)
EXTENSIONS = (".h", ".hpp", ".cpp", ".cc", ".c")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def folder_of(path):
    """The layer or side folder a repository path belongs to, or None."""
    best = None
    for folder in SOURCE_DIRS:
        if path == folder or path.startswith(folder + "/"):
            if best is None or len(folder) > len(best):
                best = folder
    return best


def allowed(src, dst):
    if src == dst:
        return True
    if src in SIDE:
        return dst in SIDE[src]
    if dst not in LAYERS:
        return False
    return LAYERS.index(dst) > LAYERS.index(src)


def scan(root):
    """Yields (file, line number, kind '<' or '"', included path)."""
    for top in sorted({d.split("/")[0] for d in SOURCE_DIRS}):
        base = os.path.join(root, top)
        if not os.path.isdir(base):
            continue
        for dirpath, dirnames, filenames in os.walk(base):
            dirnames.sort()
            for name in sorted(filenames):
                if not name.endswith(EXTENSIONS):
                    continue
                full = os.path.join(dirpath, name)
                rel = os.path.relpath(full, root).replace(os.sep, "/")
                with open(full, encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if m:
                            yield rel, number, m.group(1), m.group(2)


def resolve(root, rel, target):
    """The repository path a quoted include names: beside the file, else from the root."""
    beside = os.path.normpath(os.path.join(os.path.dirname(rel), target)).replace(os.sep, "/")
    if os.path.isfile(os.path.join(root, beside)):
        return beside
    return target


def find_cycle(edges):
    """One cycle in the folder graph as a list of folders, or None."""
    state = {}
    stack = []

    def visit(node):
        state[node] = 1
        stack.append(node)
        for nxt in sorted(edges.get(node, ())):
            if state.get(nxt) == 1:
                return stack[stack.index(nxt):] + [nxt]
            if nxt not in state:
                found = visit(nxt)
                if found:
                    return found
        stack.pop()
        state[node] = 2
        return None

    for node in sorted(edges):
        if node not in state:
            found = visit(node)
            if found:
                return found
    return None


def check(root):
    problems = []
    edges = {}
    for rel, number, kind, target in scan(root):
        src = folder_of(rel)
        where = f"{rel}:{number}"
        if kind == "<":
            if OS_HEADERS.match(target) and not src.startswith(OS_HEADER_ALLOWED):
                problems.append(f"{where}: OS header <{target}> outside platform/ (add a port)")
            continue
        dst = folder_of(resolve(root, rel, target))
        if dst is None:
            continue
        if dst != src:
            edges.setdefault(src, set()).add(dst)
        if not allowed(src, dst):
            problems.append(f"{where}: {src}/ includes \"{target}\" from {dst}/, which is not below it")
    cycle = find_cycle(edges)
    if cycle:
        problems.append("include cycle between folders: " + " -> ".join(cycle))
    return problems


# ---------------------------------------------------------------- the order elsewhere


def library_of(folder):
    """The library a layer folder builds: kes_ and the folder, / as _."""
    return "kes_" + folder.replace("/", "_")


def read_lines(root, rel):
    """The lines of a repository file, or None when the tree lacks it."""
    path = os.path.join(root, rel)
    if not os.path.isfile(path):
        return None
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read().splitlines()


def compare_order(where, what, got, want):
    """One problem when the list got differs from want, naming the first difference."""
    if got == want:
        return []
    for i, (g, w) in enumerate(zip(got, want)):
        if g != w:
            return [f"{where}: {what} has {g} where the layer order has {w} (the order: {' '.join(want)})"]
    if len(got) < len(want):
        return [f"{where}: {what} lacks {' '.join(want[len(got):])} (the order: {' '.join(want)})"]
    return [f"{where}: {what} has {' '.join(got[len(want):])} past the last layer (the order: {' '.join(want)})"]


def check_readme(root):
    """The layout table and the link-order line of README.md, top-down."""
    lines = read_lines(root, "README.md")
    if lines is None:
        return []
    problems = []
    start = next((i for i, l in enumerate(lines) if l.startswith("| Layer (top-down) |")), None)
    if start is None:
        problems.append("README.md: no layout table (a header row \"| Layer (top-down) |\", then a row per layer)")
    else:
        folders = []
        for i in range(start + 2, len(lines)):
            if not lines[i].startswith("|"):
                break
            cells = [c.strip() for c in lines[i].strip("|").split("|")]
            folder = cells[0].strip("`").rstrip("/")
            folders.append(folder)
            if folder in LAYERS and (len(cells) < 2 or f"`{library_of(folder)}`" not in cells[1]):
                problems.append(f"README.md:{i + 1}: the layout table's {folder}/ does not name its library "
                                f"`{library_of(folder)}`")
        problems += compare_order(f"README.md:{start + 1}", "the layout table", folders, LAYERS)
    start = next((i for i, l in enumerate(lines) if l.startswith("Link order:")), None)
    if start is None:
        problems.append("README.md: no \"Link order:\" line")
    else:
        text = ""
        for line in lines[start:]:
            text += " " + line
            if not line.strip() or line.rstrip().endswith("."):
                break
        problems += compare_order(f"README.md:{start + 1}", "the link order", re.findall(r"`([^`]+)`", text), LAYERS)
    return problems


SUBDIRECTORY = re.compile(r"^\s*add_subdirectory\(\s*([^\s)]+)")
FUZZ_FOLDERS = re.compile(r"^\s*foreach\(\s*dir\s+([^)]*)\)")
LIBRARY = re.compile(r"kes_library\(\s*(\w+)(.*?)\)", re.S)


def check_cmake(root):
    """Subdirectory order of the top CMakeLists.txt and the fuzz build, and each layer library's links."""
    problems = []
    bottom_up = list(reversed(LAYERS))
    lines = read_lines(root, "CMakeLists.txt")
    if lines is not None:
        added = [m.group(1) for m in map(SUBDIRECTORY.match, lines) if m and m.group(1) in LAYERS]
        problems += compare_order("CMakeLists.txt", "the add_subdirectory order (bottom-up)", added, bottom_up)
    lines = read_lines(root, os.path.join("tests", "fuzz", "CMakeLists.txt"))
    if lines is not None:
        for number, line in enumerate(lines, 1):
            m = FUZZ_FOLDERS.match(line)
            if m:
                added = [f for f in m.group(1).split() if f in LAYERS]
                want = [f for f in bottom_up if f in added]
                problems += compare_order(f"tests/fuzz/CMakeLists.txt:{number}", "the folder order (bottom-up)",
                                          added, want)
    layer_of = {library_of(f): f for f in LAYERS}
    for folder in LAYERS:
        lines = read_lines(root, os.path.join(folder, "CMakeLists.txt"))
        if lines is None:
            continue
        where = f"{folder}/CMakeLists.txt"
        text = "\n".join(l.split("#")[0] for l in lines)
        libraries = LIBRARY.findall(text)
        if library_of(folder) not in [name for name, _ in libraries]:
            problems.append(f"{where}: builds no library {library_of(folder)} (libraries are named after their folders)")
        for name, rest in libraries:
            if name not in layer_of:
                continue
            deps = rest.split("DEPS", 1)[1].split() if "DEPS" in rest.split() else []
            below = [layer_of[d] for d in deps if d in layer_of]
            for dep in below:
                if LAYERS.index(dep) <= LAYERS.index(layer_of[name]):
                    problems.append(f"{where}: {name} links {library_of(dep)}, which is not below it")
            problems += compare_order(where, f"{name}'s links (top-down)", [library_of(f) for f in below],
                                      [library_of(f) for f in LAYERS if f in below])
    return problems


def main(argv):
    root = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    root = os.path.abspath(root)
    problems = check(root) + check_readme(root) + check_cmake(root)
    for p in problems:
        print(p)
    if problems:
        print(f"layer check: {len(problems)} problem(s)")
        return 1
    print("layer check: every include points down; README.md and the build follow the layer order")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
