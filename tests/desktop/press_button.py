#!/usr/bin/python3
# Presses a button of a running program the way assistive technology does (AT-SPI): finds the
# first push button or menu item with this exact name among the desktop's applications and runs
# its action. Usage: press_button.py [--find] [--window <title>] <name>; exit 0 once pressed
# (with --find: once found, not pressed; with --where: once found, printing its box on the screen
# as "x y width height"), 1 when there is none. With --window, only the window of that title is
# looked in.
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

PRESSABLE = (Atspi.Role.PUSH_BUTTON, Atspi.Role.PUSH_BUTTON_MENU, Atspi.Role.TOGGLE_BUTTON,
             Atspi.Role.COMBO_BOX,
             Atspi.Role.MENU_ITEM)


def find(node, name, depth=0):
    if node is None or depth > 60:
        return None
    try:
        if node.get_role() in PRESSABLE and node.get_name() == name:
            return node
        for i in range(node.get_child_count()):
            found = find(node.get_child_at_index(i), name, depth + 1)
            if found is not None:
                return found
    except Exception:  # an application that went away, or a node that changed meanwhile
        return None
    return None


def main():
    where = "--where" in sys.argv
    find_only = "--find" in sys.argv or where
    window = sys.argv[sys.argv.index("--window") + 1] if "--window" in sys.argv else None
    name = sys.argv[-1]
    # A program that ended (one restarted by exec) may still be listed; don't wait on it long.
    Atspi.set_timeout(2000, 5000)
    desktop = Atspi.get_desktop(0)
    places = []
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if window is None:
            places.append(app)
            continue
        try:
            places += [app.get_child_at_index(j) for j in range(app.get_child_count())
                       if app.get_child_at_index(j).get_name() == window]
        except Exception:  # an application that went away meanwhile
            continue
    for place in places:
        target = find(place, name)
        if target is not None:
            if where:
                box = target.get_extents(Atspi.CoordType.SCREEN)
                print(box.x, box.y, box.width, box.height)
            if not find_only:
                Atspi.Action.do_action(target, 0)
            return 0
    return 1


sys.exit(main())
