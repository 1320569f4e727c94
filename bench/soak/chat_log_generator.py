#!/usr/bin/env python3
"""Writes a game chat log for the soak benchmark: a hunt of one player, kill after kill.

    chat_log_generator.py --lines N [--seed S] [--start "YYYY-MM-DD HH:MM:SS"] [-o FILE] [--rate L]
                          [--trade-share F] [--damage MIN MAX]
    chat_log_generator.py --rate LINES_PER_S --seconds S -o FILE [--seed S] [--start ...] [--trade-share F]
                          [--damage MIN MAX]

Each kill is a run of shots (hits, critical hits, the target dodging, evading or jamming), the
mob's answers (damage taken, misses, the player evading, dodging, deflecting), skill gains, then
its loot: one to four items in one second. Between kills come other players' globals, trade chat
(with HTML entities, as the game writes it) and local chat. The lines are the same for the same
seed and start on any Python 3; only random.Random(seed).random() draws them.

By default trade chat is a few lines in a thousand, as on a quiet channel; --trade-share adds trade
lines between kills until they make about that share of the log (0.036 for a busy channel's 3 to 4
percent, as a real log of an evening holds). --damage gives the player's weapon: hits from MIN to
MAX, critical hits from MIN + MAX to twice MAX, as the hunt tracker prices a shot by the weapon
whose range holds its damage (by default hits of 8 to 60 and critical hits of 60 to 150, no one
weapon's). Without these options the lines are those of earlier versions.

With --lines the lines go out at once (to FILE or standard output). With --rate alone they are
appended to FILE as time passes, in small batches, each flushed, until --seconds have passed or the
process is stopped. The line times advance with the rate (line i is start + i / rate; with --lines,
--rate sets only the times, 10 lines/s without it), so at the live rate they follow the clock. The
start defaults to now (local time).
"""

import argparse
import datetime
import random
import signal
import sys
import time

SKILLS = ["Rifle", "Handgun", "Laser Weaponry Technology", "BLP Weaponry Technology", "Combat Reflexes",
          "Aim", "Anatomy", "Weapons Handling", "Marksmanship", "Ranged Damage Assessment", "Inflict Ranged Damage",
          "Combat Sense", "Evade", "Dodge", "Courage", "Alertness"]
ATTRIBUTES = ["Agility", "Health", "Strength", "Stamina"]
# (item, PED value of one unit, largest stack in one drop)
LOOT = [("Shrapnel", 0.0001, 6000), ("Animal Oil Residue", 0.01, 40), ("Animal Muscle Oil", 0.03, 15),
        ("Animal Hide", 0.02, 20), ("Animal Eye Oil", 0.05, 8), ("Dung", 0.01, 30), ("Lysterium Stone", 0.01, 30),
        ("Belkar Stone", 0.05, 8), ("Iron Stone", 0.13, 4), ("Universal Ammo", 0.0001, 3000)]
LOOT_WEIGHTS = [50, 10, 6, 6, 3, 5, 4, 2, 1, 8]
MOBS = ["Atrox Young", "Argonaut Mature", "Kerberos Young", "Daikiba Provider", "Feffoid Warrior",
        "Merp Guardian", "Snablesnot Male Mature", "Proteron Old"]
PLAYERS = ["Anna Tanaka", "Bo Wale", "Cy Ren", "Dee Marsh", "Eli Vonn", "Fay Ostrom", "Gus Pike", "Hal Imre",
           "Ivy Lund", "Jo Kessler"]
PLACES = ["Atrox Hills", "Fort Argus", "Camp Icarus", "Nymphtown"]
ORES = ["Lysterium Stone", "Belkar Stone", "Iron Stone", "Narcanisum"]
CRAFTS = ["Explosive Projectiles", "Weapon Cells", "Metal Residue"]
TRADE = ["WTS &quot;Animal Hide&quot; &amp; more, pm me", "WTB Iron Stone &#91;100&#93; at 105%",
         "WTS ArMatrix LR-35 (L) &lt;full tt&gt;", "WTB Shrapnel, any amount", "WTS Belkar Stone 120%"]
LOCAL = ["anyone near Fort Argus?", "nice loot!", "gg", "hi all", "where are the Atrox today?"]


class ChatLog:
    """The lines of the hunt, one at a time, each with its time stamp."""

    def __init__(self, seed, start, rate, trade_share=0.0, damage=None):
        self.rng = random.Random(seed)
        low, high = damage or (None, None)
        self.hit = (low, high) if damage else (8, 60)
        self.critical = (low + high, 2 * high) if damage else (60, 150)
        self.start = start
        self.rate = rate
        self.trade_share = trade_share
        self.trade_added = 0
        self.count = 0
        self.pending = []

    def pick(self, items, weights=None):
        if weights is None:
            return items[int(self.rng.random() * len(items))]
        point = self.rng.random() * sum(weights)
        for item, weight in zip(items, weights):
            point -= weight
            if point < 0:
                return item
        return items[-1]

    def between(self, low, high):
        return low + self.rng.random() * (high - low)

    def stamp(self, index):
        return (self.start + datetime.timedelta(seconds=int(index / self.rate))).strftime("%Y-%m-%d %H:%M:%S")

    def fight(self):
        """One kill's messages as (channel, sender, message): shots, answers, gains, then loot."""
        out = []
        system = lambda text: out.append(("System", "", text))
        for _ in range(4 + int(self.rng.random() * 14)):
            r = self.rng.random()
            if r < 0.76:
                system(f"You inflicted {self.between(*self.hit):.1f} points of damage")
            elif r < 0.84:
                system(f"Critical hit - Additional damage! You inflicted {self.between(*self.critical):.1f} points "
                       "of damage")
            else:
                system(f"The target {self.pick(['Dodged', 'Evaded', 'Jammed'])} your attack")
            if self.rng.random() < 0.35:
                r = self.rng.random()
                if r < 0.55:
                    system(f"You took {self.between(2, 40):.1f} points of damage")
                elif r < 0.7:
                    system("The attack missed you")
                elif r < 0.8:
                    system("You Evaded the attack")
                elif r < 0.9:
                    system("You Dodged the attack")
                else:
                    system("Damage deflected!")
            if self.rng.random() < 0.25:
                if self.rng.random() < 0.06:
                    system(f"You have gained {self.between(0.001, 0.05):.4f} {self.pick(ATTRIBUTES)}")
                else:
                    system(f"You have gained {self.between(0.01, 1.5):.4f} experience in your {self.pick(SKILLS)} skill")
        loot = [("Shrapnel", 0.0001, 6000)] if self.rng.random() < 0.8 else []
        for _ in range(int(self.rng.random() * 3)):
            item = self.pick(LOOT, LOOT_WEIGHTS)
            if item not in loot:
                loot.append(item)
        if not loot:
            loot.append(self.pick(LOOT[1:], LOOT_WEIGHTS[1:]))
        for name, unit, most in loot:
            quantity = 1 + int(self.rng.random() * most)
            value = f"{quantity * unit:.4f}" if unit < 0.01 else f"{quantity * unit:.2f}"
            out.append(("System", "", f"You received {name} x ({quantity}) Value: {value} PED", "loot"))
        return out

    def chatter(self):
        """What others say between two kills: now and then a global, trade or local chat."""
        r = self.rng.random()
        if r < 0.04:
            player, value = self.pick(PLAYERS), 50 + int(self.rng.random() * 400)
            kind = self.rng.random()
            if kind < 0.6:
                text = f"{player} killed a creature ({self.pick(MOBS)}) with a value of {value} PED at {self.pick(PLACES)}!"
            elif kind < 0.85:
                text = f"{player} found a deposit ({self.pick(ORES)}) with a value of {value} PED!"
            else:
                text = f"{player} constructed an item ({self.pick(CRAFTS)}) worth {value} PED!"
            return [("Globals", "", text)]
        if r < 0.08:
            return [("Trade", self.pick(PLAYERS), self.pick(TRADE))]
        if r < 0.10:
            return [("Local", self.pick(PLAYERS), self.pick(LOCAL))]
        return []

    def busy_trade(self):
        """Trade lines between two kills that keep the added ones at about trade_share of the log."""
        if self.trade_share <= 0:
            return []
        due = self.trade_share * self.count - self.trade_added
        added = int(due + self.rng.random()) if due > 0 else 0
        self.trade_added += added
        return [("Trade", self.pick(PLAYERS), self.pick(TRADE)) for _ in range(added)]

    def line(self):
        """The next line, with its line ending."""
        if not self.pending:
            self.pending = self.busy_trade() + self.chatter() + self.fight()
            self.loot_stamp = None
        channel, sender, text, *kind = self.pending.pop(0)
        stamp = self.stamp(self.count)
        if kind:
            # A kill's loot comes in one second, as the game writes it.
            self.loot_stamp = self.loot_stamp or stamp
            stamp = self.loot_stamp
        self.count += 1
        return f"{stamp} [{channel}] [{sender}] {text}\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--start", help='first line time, "YYYY-MM-DD HH:MM:SS" (default: now)')
    parser.add_argument("-o", "--output", help="the chat log (appended to); standard output without it")
    parser.add_argument("--lines", type=int, help="write this many lines at once")
    parser.add_argument("--rate", type=float, help="lines per second, appended as time passes (with --lines: "
                        "only the line times' rate)")
    parser.add_argument("--seconds", type=float, default=60.0, help="how long to append at --rate (default 60)")
    parser.add_argument("--trade-share", type=float, default=0.0,
                        help="add trade chat until it makes about this share of the lines (default 0: a quiet channel)")
    parser.add_argument("--damage", type=float, nargs=2, metavar=("MIN", "MAX"),
                        help="the weapon's damage range: hits from MIN to MAX, critical hits from MIN + MAX to 2 MAX")
    args = parser.parse_args()
    if not 0 <= args.trade_share < 0.5:
        parser.error("--trade-share must be from 0 to below 0.5")
    if args.damage and not 0 < args.damage[0] <= args.damage[1]:
        parser.error("--damage needs 0 < MIN <= MAX")
    if args.lines is None and args.rate is None:
        parser.error("give --lines or --rate")
    if args.rate is not None and args.rate <= 0:
        parser.error("--rate needs a positive rate")
    if args.lines is None and not args.output:
        parser.error("--rate without --lines needs -o FILE")
    start = (datetime.datetime.strptime(args.start, "%Y-%m-%d %H:%M:%S") if args.start
             else datetime.datetime.now().replace(microsecond=0))
    log = ChatLog(args.seed, start, args.rate or 10.0, args.trade_share, args.damage)

    if args.lines is not None:
        out = open(args.output, "a", encoding="utf-8", newline="") if args.output else sys.stdout
        out.write("".join(log.line() for _ in range(args.lines)))
        out.flush()
        return 0

    stopping = []
    signal.signal(signal.SIGTERM, lambda *_: stopping.append(True))
    began = time.monotonic()
    with open(args.output, "a", encoding="utf-8", newline="") as out:
        while not stopping:
            elapsed = min(time.monotonic() - began, args.seconds)
            due = int(elapsed * args.rate)
            if due > log.count:
                out.write("".join(log.line() for _ in range(due - log.count)))
                out.flush()
            if elapsed >= args.seconds:
                break
            time.sleep(0.05)
    print(f"chat_log_generator: {log.count} lines in {time.monotonic() - began:.1f} s", file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
