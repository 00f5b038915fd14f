#!/usr/bin/env python3
"""Drives the finance and city windows over MAP01 of the generated game folder:

  city_probe_test.py APP_PROBE GAME
"""
import json
import os
import re
import sys

from play_probe_test import expect, failures, play


def commands(r):
    return [line for line in r.stdout.splitlines() if line.startswith("cmd ")]


def same_screen(shots, before, after, what):
    expect(before in shots and shots.get(before) == shots.get(after),
           "%s: the screen after closing is the one before opening, byte for byte" % what)


def bank(probe, files):
    # Office hours begin at nine; the new game starts before them.
    steps = [{"hours": 10}, {"shot": "@/before.shot"}, {"open": "bank"}, {"click_code": 1001},
             {"click_code": 1003}, {"click_code": 1003}, {"click_code": 1003}, {"click_code": 1005}, {"click_code": 1005}, {"click_code": 1007},
             {"key": 27}, {"shot": "@/after.shot"}]
    r, shots, _ = play(probe, files, steps, "--cash", "1000")
    expect(r.returncode == 0, "bank: play exits 0: " + r.stderr[-400:])
    expect(commands(r) == ["cmd bank_open -> ok", "cmd loan_take amount=2000 term=2 -> ok"],
           "bank: opened, then one loan of 2000 for two years: %s" % commands(r))
    same_screen(shots, "before", "after", "bank")

    # The cursor stops at the hundred millions and at the units; digits wrap without a carry.
    steps = [{"hours": 10}, {"open": "bank"}] + [{"click_code": 1003}] * 10 + [{"click_code": 1005}] + \
        [{"click_code": 1004}] * 10 + [{"click_code": 1006}, {"click_code": 1007}]
    r, _, _ = play(probe, files, steps, "--cash", "1000")
    cmds = commands(r)
    expect(len(cmds) == 2 and cmds[1].startswith("cmd loan_take amount=100000009 term=1 -> "),
           "bank: the digits at both ends of the cursor: %s" % cmds)

    # Too rich to borrow: every button answers with the banker's refusal and nothing is issued.
    r, _, _ = play(probe, files, [{"hours": 10}, {"open": "bank"}, {"click_code": 1005}, {"click_code": 1007}],
                   "--cash", "1500000000")
    expect(commands(r) == ["cmd bank_open -> ok"] and r.stdout.count("message 28 90") == 2,
           "bank: a rich player hears (28, 90) for each button: %s" % r.stdout[-400:])

    # Before nine the bank is shut and says why.
    r, _, _ = play(probe, files, [{"open": "bank"}, {"frames": 1}])
    expect(commands(r) == ["cmd bank_open -> bank_closed"] and "message 28 " in r.stdout
           and "window 'bank' closed at once" in r.stderr, "bank: closed before nine: %s" % r.stdout[-300:])


def stock_market(probe, files):
    steps = [{"hours": 10}, {"shot": "@/before.shot"}, {"open": "stock_market"}, {"key": 27},
             {"shot": "@/after.shot"}]
    r, shots, _ = play(probe, files, steps)
    cmds = commands(r)
    expect(len(cmds) == 2 and cmds[0] == "cmd stock_open -> ok" and cmds[1].startswith("cmd stock_close held_at_open=")
           and " trend_key=0 -> ok" in cmds[1], "stock: opened and closed by Escape: %s" % cmds)
    same_screen(shots, "before", "after", "stock")
    palettes = re.findall(r"screen palette (PLTJ\.COL bank 2|back to the screen's own)", r.stderr)
    expect(palettes == ["PLTJ.COL bank 2", "back to the screen's own"],
           "stock: the picture's palette while the exchange is open: %s" % palettes)
    expect("company names missing" not in r.stderr, "stock: the game folder's BRAND.DAT names the companies")

    # Buying: the row, the digit cursor and the trade; "@" (64) raises the trend key.
    steps = [{"hours": 10}, {"open": "stock_market"}, {"click_code": 1004}, {"click_code": 1011},
             {"click_code": 1013}, {"click_code": 1013}, {"click_code": 1015}, {"key": 64}, {"key": 27}]
    r, _, _ = play(probe, files, steps)
    cmds = commands(r)
    expect(len(cmds) == 3 and cmds[1].startswith("cmd shares_buy company=1 quantity=20 ")
           and cmds[2].endswith(" trend_key=1 -> ok"), "stock: twenty shares of the second company: %s" % cmds)

    # Selling what is not held shows the broker's refusal without a command.
    steps = [{"hours": 10}, {"open": "stock_market"}, {"click_code": 1005}, {"click_code": 1010}, {"click_code": 1013},
             {"key": 27}]
    r, _, _ = play(probe, files, steps)
    expect(len(commands(r)) == 2 and "message 31 11" in r.stdout, "stock: no shares to sell: %s" % r.stdout[-300:])


def growth(probe, files):
    typing = [{"click_code": 1000}] + [{"key": 8}] * 20 + [{"key": "b"}, {"key": "a"}, {"key": "d"}]
    steps = [{"shot": "@/before.shot"}, {"open": "growth"}] + typing + [{"click_code": 1000}, {"key": 27},
                                                                         {"shot": "@/after.shot"}]
    r, shots, _ = play(probe, files, steps)
    cmds = commands(r)
    # "BAD", low byte first: 0x444142.
    expect(cmds[1:] == ["cmd set_name company=0 length=3 t0=4473154 t1=0 t2=0 t3=0 -> ok"],
           "growth: the city renamed BAD: %s" % cmds)
    same_screen(shots, "before", "after", "growth")

    # Escape while typing drops the name and keeps the window; seventeen letters keep sixteen; the
    # company's field sends what was typed for the city first.
    steps = [{"open": "growth"}] + typing + [{"key": 27}, {"click_code": 1001}] + [{"key": 8}] * 20 + \
        [{"key": "x"}] * 17 + [{"click_code": 1000}, {"click_code": 1000}, {"key": 27}, {"key": 27}]
    r, _, _ = play(probe, files, steps)
    cmds = commands(r)
    expect(len(cmds) == 3 and cmds[1].startswith("cmd set_name company=1 length=16 ")
           and cmds[2].startswith("cmd set_name company=0 length="), "growth: edits end as they should: %s" % cmds)


def subsidiaries(probe, files):
    steps = [{"shot": "@/before.shot"}, {"open": "subsidiaries"}, {"click_code": 1001}, {"click_code": 1013},
             {"click_code": 1033}, {"key": 27}, {"shot": "@/after.shot"}]
    r, shots, _ = play(probe, files, steps)
    cmds = commands(r)
    expect(len(cmds) == 2 and cmds[0] == "cmd subsidiary_market_open -> ok"
           and cmds[1].startswith("cmd subsidiary_buy category=0 entry=0 "),
           "subsidiaries: the market's first factory is bought: %s" % cmds)
    expect("message 35 207" in r.stdout, "subsidiaries: marinas are not on the market")
    same_screen(shots, "before", "after", "subsidiaries")

    # The own list sells; the line grid and the wheel pick lines.
    r, _, _ = play(probe, files, [{"open": "subsidiaries"}, {"click_code": 1000}, {"click_code": 1003},
                                  {"click_code": 1033}])
    cmds = commands(r)
    expect(len(cmds) == 2 and cmds[1].startswith("cmd subsidiary_sell category=1 entry=0 "),
           "subsidiaries: the own list sells: %s" % cmds)


def sales_bar_and_report(probe, files):
    steps = [{"shot": "@/before.shot"}] + [{"open": "sales_bar"}] * 4 + [{"frames": 1}, {"shot": "@/after.shot"}]
    r, shots, _ = play(probe, files, steps)
    bottoms = re.findall(r"map view bottom (\d+) -> (\d+) \(Umsatz bar\)", r.stderr)
    expect(bottoms == [("448", "416"), ("416", "352"), ("352", "304"), ("304", "448")],
           "sales bar: the map view ends above each size, then returns: %s" % bottoms)
    same_screen(shots, "before", "after", "sales bar")

    # At the first size only the cash line takes; at the tallest the periods do.
    steps = [{"open": "sales_bar"}, {"click_code": 1000}, {"open": "sales_bar"}, {"open": "sales_bar"},
             {"click_code": 1011}, {"click_code": 1014}]
    r, _, _ = play(probe, files, steps)
    expect(re.findall(r"sales bar: series (\d+) period (\d+)", r.stderr) == [("0", "0"), ("11", "0"), ("11", "1")],
           "sales bar: lines and periods by size: %s" % r.stderr[-300:])

    steps = [{"shot": "@/before.shot"}, {"open": "report"}, {"key": 27}, {"shot": "@/after.shot"}]
    r, shots, _ = play(probe, files, steps)
    expect(commands(r) == ["cmd report_open -> ok"], "report: opened once: %s" % commands(r))
    same_screen(shots, "before", "after", "report")


def station_window(probe, files):
    # The loop's station; with the larger country station rule it takes the stage window.
    at_station = [{"centre": [16, 28]}, {"cell": [15, 26, "move"]}]
    rename = [{"open": "station_window"}, {"click_code": 1000}, {"key": "x"}]
    stage_rule = [{"rule": ["tweak.larger_country_station", 1]}]
    r, shots, _ = play(probe, files, stage_rule + at_station + [{"shot": "@/before.shot"}, {"open": "station_window"},
                                                                {"shot": "@/open.shot"}, {"key": 27},
                                                                {"shot": "@/after.shot"}] +
                       rename + [{"key": 13}, {"frames": 1}, {"key": 27}, {"shot": "@/renamed.shot"}], "--modern")
    renames = [c for c in commands(r) if c.startswith("cmd station_rename ")]
    expect(len(renames) == 1 and renames[0].startswith("cmd station_rename bus=0 station=0 ")
           and renames[0].endswith(" -> ok"), "station: one rename once the text input closed: %s" % commands(r))
    same_screen(shots, "before", "after", "station window")
    # The stage window shows the value and the sale price, each in a shaded ten-digit field.
    at = re.search(r"R9\.FMT window 86 at (\d+),(\d+)", r.stderr)
    expect(at is not None, "station: the stage window 86 is drawn")
    if at and "open" in shots:
        x, y = int(at.group(1)), int(at.group(2))
        body = shots["open"][len(b"640 480\n"):]
        for name, right in (("value", x + 149), ("sale price", x + 236)):
            field = [body[640 * row + column] for row in range(y + 132, y + 146) for column in range(right - 72, right + 8)]
            expect(set(field) == {0, 191}, "station: the %s field is drawn shaded with digits: %s" % (name, sorted(set(field))))
    # The text input's grid reaches below the station window; closing both leaves no trace.
    same_screen(shots, "before", "renamed", "station window after a rename")

    r, _, _ = play(probe, files, stage_rule + at_station + rename + [{"key": 27}, {"frames": 1}], "--modern")
    expect(not [c for c in commands(r) if "station_rename" in c], "station: Escape renames nothing")

    # Without the rule the small station's window takes no rename.
    r, _, _ = play(probe, files, at_station + [{"open": "station_window"}, {"click_code": 1000}, {"frames": 1}])
    expect(r.returncode == 0 and commands(r) == [] and "window 'text_input'" not in r.stderr,
           "station: the small station's window issues nothing: %s" % r.stdout[-200:])


def on_cell(x, y, *what):
    return [{"cell": [x, y, w]} for w in what]


def bus_stop_window(probe, files, layout):
    # The pointer on the layout's bus stop opens its window (87); a rename is issued once the text
    # input has closed, none on Escape, and the screen is as before once both have closed.
    x, y = layout["stops"][0]
    at_stop = [{"centre": [x, y + 2]}, {"cell": [x, y, "move"]}]
    rename = [{"open": "station_window"}, {"click_code": 1000}, {"key": "x"}]
    r, shots, _ = play(probe, files, at_stop + [{"shot": "@/before.shot"}] + rename +
                       [{"key": 13}, {"frames": 1}, {"key": 27}, {"shot": "@/after.shot"}], "--modern")
    expect("R9.FMT window 87 at " in r.stderr, "bus stop: its window 87 is drawn")
    renames = [c for c in commands(r) if c.startswith("cmd station_rename ")]
    expect(len(renames) == 1 and renames[0].startswith("cmd station_rename bus=1 station=0 length=1 t0=88 ")
           and renames[0].endswith(" -> ok"), "bus stop: one rename to X once the text input closed: %s" % commands(r))
    same_screen(shots, "before", "after", "bus stop window after a rename")
    r, _, _ = play(probe, files, at_stop + rename + [{"key": 27}, {"frames": 1}], "--modern")
    expect(not [c for c in commands(r) if "station_rename" in c], "bus stop: Escape renames nothing")


def building_tools(probe, files):
    # The factories stand on own land: bought first beside the rail loop, where the ground lies at
    # level 3.
    click = ["move", "press", "release"]
    own_land = [{"centre": [22, 26]}, {"open": "tool_land"}] + on_cell(18, 22, *click) + \
        on_cell(24, 30, "press", "release") + [{"key": 27}]
    steps = [{"setting": ["build_over", True]}] + own_land + [{"open": "tool_factory"}] + on_cell(22, 26, *click) + \
        [{"hold": ["shift"]}] + on_cell(19, 23, *click) + \
        [{"setting": ["reserve_buildings", True]}, {"hold": ["alt", "shift"]}] + on_cell(23, 29, *click) + \
        [{"hold": []}, {"key": 27}, {"open": "tool_landmark"}, {"key": "r"}, {"key": "r"}, {"key": "r"}, {"key": 27},
         {"open": "tool_demolish"}] + on_cell(22, 26, *click) + on_cell(24, 23, *click)
    r, _, _ = play(probe, files, steps, "--modern")
    cmds = commands(r)[1:]
    expect([c.split()[1] for c in cmds] == ["building_place", "building_replace", "building_reserve",
                                            "building_demolish"],
           "buildings: plain, Shift and Alt + Shift clicks, then the demolition of the first: %s" % commands(r))
    expect(all(" tool=10 " in c for c in cmds[:3]) and all(c.endswith(" -> ok") for c in cmds),
           "buildings: the factory tool's commands are carried out: %s" % cmds)
    expect(cmds[3:] == ["cmd building_demolish x=22 ys=20 view_level=15 -> ok"],
           "buildings: the placed factory is demolished where it stands: %s" % cmds[3:])
    expect(any("demolish tool at (24, " in line and "nothing to remove (" in line for line in r.stderr.splitlines()),
           "buildings: own land without a building has nothing to demolish")
    variants = re.findall(r"building tool 16: variant (\d+) by key", r.stderr)
    expect(variants == ["1", "2", "0"], "landmark: the variant key cycles 1, 2, 0: %s" % variants)

    # Without the switches Shift and Alt change nothing, and Classic never reserves.
    r, _, _ = play(probe, files, [{"centre": [100, 100]}, {"open": "tool_factory"}, {"hold": ["alt", "shift"]}] +
                   on_cell(100, 100, *click))
    expect([c.split()[1] for c in commands(r)] == ["building_place"], "buildings: switches off: %s" % commands(r))


def land_and_demolition(probe, files):
    for hold, name in (([], "land_buy"), (["ctrl"], "land_sell")):
        steps = [{"centre": [100, 100]}, {"hold": hold}, {"open": "tool_land"}] + \
            on_cell(96, 100, "move", "press", "release") + [{"frames": 1}]
        r, _, _ = play(probe, files, steps)
        expect(commands(r) == [], "land: press and release on one cell buy nothing yet: %s" % commands(r))
        r, _, _ = play(probe, files, steps + on_cell(100, 100, "press", "release"))
        cmds = commands(r)
        expect(len(cmds) == 1 and cmds[0].startswith("cmd %s x0=96 ys0=" % name) and " x1=100 " in cmds[0],
               "land: the second press %s the area: %s" % (name, cmds))

    # The rail loop's side back to its corner goes; open ground has nothing to take.
    steps = [{"centre": [20, 32]}, {"open": "tool_demolish"}] + on_cell(15, 32, "move", "press", "release") + \
        on_cell(26, 32, "move", "press", "release")
    r, _, _ = play(probe, files, steps)
    cmds = commands(r)
    expect(len(cmds) == 1 and cmds[0].endswith(" -> ok"), "demolish: the track piece is removed: %s" % cmds)
    expect(any("demolish tool at (26, " in line and "nothing to remove (" in line for line in r.stderr.splitlines()),
           "demolish: open ground says there is nothing to remove")


def super_project(probe, files):
    # The small map lies at (25, 70) under the window at (16, 16): point (u, v) of it is (25 + u, 70 + v).
    def on_map(u, v):
        return [25 + u, 70 + v]
    away = {"move": [600, 400]}
    rich = ("--cash", "100000000")
    steps = [{"shot": "@/before.shot"}, {"open": "tool_hgv"}, {"click_code": 1001}, away, {"shot": "@/a.shot"},
             {"move": on_map(100, 20)}, {"frames": 1}, {"shot": "@/hover.shot"}, away, {"frames": 1},
             {"shot": "@/b.shot"}, {"press": on_map(100, 20)}, {"release": on_map(100, 20)}, {"click_code": 1002},
             {"click_code": 1000}, {"press": on_map(20, 100)}, {"release": on_map(20, 100)}, {"key": 27},
             {"shot": "@/after.shot"}]
    r, shots, _ = play(probe, files, steps, *rich)
    expect(commands(r) == ["cmd super_project_open project=0 -> ok",
                           "cmd super_project_pick project=0 flag=1 x=-1 y=0 build_over=0 -> ok",
                           "cmd super_project_pick project=0 flag=1 x=40 y=0 build_over=0 -> ok",
                           "cmd super_project_start project=0 build_over=0 -> ok"],
           "super project: direction, a pick on the small map and ACCEPT; the accepted project takes no more: %s"
           % commands(r))
    same_screen(shots, "before", "after", "super project")
    a, hover = shots.get("a", b""), shots.get("hover", b"")
    small_map = set(a[8 + 640 * y + x] for y in range(70, 191) for x in range(25, 281)) if a else set()
    expect(len(small_map) > 4, "super project: the small map shows the map's colours: %s" % sorted(small_map))
    changed = [i for i in range(min(len(a), len(hover))) if a[i] != hover[i]]
    expect(changed and any(70 <= (i - 8) // 640 <= 190 and 25 <= (i - 8) % 640 <= 280 for i in changed),
           "super project: the pointer on the small map draws its line")
    expect(a == shots.get("b"), "super project: the pointer off the small map takes the line and its ghost away")

    # Building over the line: the buy-out panel under the window goes again with it.
    steps = [{"setting": ["sp_build_over", True]}, {"shot": "@/before.shot"}, {"open": "tool_hgv"},
             {"click_code": 1001}, {"press": on_map(100, 20)}, {"release": on_map(100, 20)}, {"key": 27},
             {"shot": "@/after.shot"}]
    r, shots, _ = play(probe, files, steps, "--modern", *rich)
    # Outside Classic the window stands beside the submenu, so the small map lies further right.
    expect([c for c in commands(r) if c.startswith("cmd super_project_pick ") and " x=-1 " not in c and
            c.endswith(" y=0 build_over=1 -> ok")], "super project: the pick buys over the line: %s" % commands(r))
    same_screen(shots, "before", "after", "super project with the buy-out panel")

    # A press picks the line's top or left end, or its right end in direction 0.
    for code, point, pick in ((1001, on_map(20, 100), "flag=1 x=0 y=80"), (1000, on_map(100, 20), "flag=0 x=60 y=0"),
                              (1000, on_map(234, 100), "flag=0 x=127 y=80")):
        r, _, _ = play(probe, files, [{"open": "tool_hgv"}, {"click_code": code}, {"press": point},
                                      {"release": point}], *rich)
        picks = [c for c in commands(r) if " x=-1 " not in c and c.startswith("cmd super_project_pick ")]
        expect(picks == ["cmd super_project_pick project=0 %s build_over=0 -> ok" % pick],
               "super project: %d, press at %s picks %s: %s" % (code, point, pick, commands(r)))

    # With the project map the turn key flips the direction and a main-map cell picks its line; without
    # it neither does anything.
    steps = [{"centre": [60, 60]}, {"open": "tool_hgv"}, {"key": "r"}, {"key": "R"}] + \
        on_cell(62, 64, "move", "press", "release") + [{"frames": 1}]
    r, _, _ = play(probe, files, [{"setting": ["project_map", True]}] + steps, "--modern", *rich)
    expect([c for c in commands(r) if "pick" in c] ==
           ["cmd super_project_pick project=0 flag=1 x=-1 y=0 build_over=0 -> ok",
            "cmd super_project_pick project=0 flag=0 x=-1 y=0 build_over=0 -> ok",
            "cmd super_project_pick project=0 flag=0 x=91 y=0 build_over=0 -> ok"],
           "super project: the turn key and a main-map pick: %s" % commands(r))
    r, _, _ = play(probe, files, steps, "--modern", *rich)
    expect(commands(r) == ["cmd super_project_open project=0 -> ok"],
           "super project: without the project map, keys and the main map pick nothing: %s" % commands(r))


def main():
    probe, game = sys.argv[1:3]
    files = os.path.join(game, "editions", "de-twin", "files")
    bank(probe, files)
    stock_market(probe, files)
    growth(probe, files)
    subsidiaries(probe, files)
    sales_bar_and_report(probe, files)
    station_window(probe, files)
    bus_stop_window(probe, files, json.load(open(os.path.join(game, "layout.json"))))
    building_tools(probe, files)
    land_and_demolition(probe, files)
    super_project(probe, files)
    if failures:
        sys.exit("%d check(s) of the city windows failed" % len(failures))
    print("city windows check out")


if __name__ == "__main__":
    main()
