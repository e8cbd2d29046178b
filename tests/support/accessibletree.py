# Prints the accessibility tree of the application whose name is given, as a
# screen reader reads it off the AT-SPI bus: one line a node, "role|name|description",
# indented by depth.
import sys
import time

import pyatspi


def walk(node, depth, lines):
    if node is None or depth > 16:
        return
    lines.append("  " * depth + "%s|%s|%s" % (node.getRoleName(), node.name or "", node.description or ""))
    for index in range(node.childCount):
        walk(node.getChildAtIndex(index), depth + 1, lines)


def main():
    wanted = sys.argv[1]
    deadline = time.time() + 20
    while time.time() < deadline:
        desktop = pyatspi.Registry.getDesktop(0)
        for index in range(desktop.childCount):
            application = desktop.getChildAtIndex(index)
            if application is not None and application.name == wanted:
                lines = []
                walk(application, 0, lines)
                print("\n".join(lines))
                return 0
        time.sleep(0.2)
    print("no application named %s on the bus" % wanted, file=sys.stderr)
    return 1


sys.exit(main())
