#!/usr/bin/env python3
"""Drops from the clear scripts the jump presses that only the jump extras act on.

The solver's scripts often press jump in the air: a few frames before a
landing, held through it, or just after walking off a ledge. Without the
extras such a press does nothing; with jump_buffer or coyote_time it is a
jump the script never planned, and the run parts from it. This tool plays
each script with every extra on, finds the first frame where the player
parts from the plain run (a jump the plain run did not make), removes the
press that made it (its whole hold of the jump key) and plays again, until
the two runs go alike to the stage's win. After each removal the plain
run must be the same as before in everything but the jump key's latch; a
press that mattered is left in and reported.

usage: drop_extra_jumps.py BUILD_DIR [NAME ...]   (default: every script)

Writes the changed scripts back into assets/stages/<name>.input and prints
what it removed. Exit 1 when a script could not be made to play alike.
"""
import json, os, re, shutil, subprocess, sys, tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, '../..'))
STAGES = os.path.join(ROOT, 'assets/stages')
JUMP = 'z'


def every_extra_on():
    """The settings file of ALL ON: every extra of the settings table, yes."""
    with open(os.path.join(ROOT, 'game/core/settings_table.cpp')) as f:
        names = re.findall(r'ExtraRow\("(\w+)"', f.read())
    return ''.join(n + ' = yes\n' for n in names)


def stage_index(name):
    """The stage's index in its series (the bosses: 30 and 10)."""
    if name == 'stageboss':
        return 30
    if name == 'stageexboss':
        return 10
    return int(name[7:] if name.startswith('stageex') else name[5:]) - 1


def start(name):
    """(the save's index or None, the start argument or None), as
    tests/support/clear_script.sh starts a script: the normal series
    continues from the stage before (never the boss's 30: its script plays
    stage30 first), the extra series starts from the argument."""
    if name.startswith('stageex'):
        return None, stage_index(name)
    return min(stage_index(name), 29), None


def run(build, name, lines, settings):
    """The run's trace, one line of text a frame."""
    save, arg = start(name)
    d = tempfile.mkdtemp(prefix='qb-drop-' + name + '-')
    try:
        os.mkdir(os.path.join(d, 'data'))
        for f in os.listdir(os.path.join(build, 'data')):
            if not f.startswith(('state0.dat', 'besttimes.dat')):
                os.symlink(os.path.join(build, 'data', f), os.path.join(d, 'data', f))
        if save is not None:
            with open(os.path.join(d, 'data/state0.dat'), 'wb') as f:
                f.write(b'%02d \0' % save)
        with open(os.path.join(d, 'in.input'), 'w') as f:
            f.write('\n'.join(lines) + '\n')
        frames = next(int(l.split()[2]) for l in lines if l.startswith('# frames '))
        cmd = [os.path.join(build, 'quellbore-sim'), '--dir', d, '--frames', str(frames),
               '--input', os.path.join(d, 'in.input'), '--trace', os.path.join(d, 't.jsonl')]
        if arg is not None:
            cmd += ['--arg', str(arg)]
        if settings:
            with open(os.path.join(d, 'extras.ini'), 'w') as f:
                f.write(settings)
            cmd += ['--settings', os.path.join(d, 'extras.ini')]
        subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with open(os.path.join(d, 't.jsonl')) as f:
            return f.read().splitlines()
    finally:
        shutil.rmtree(d)


def without_jump_latch(trace):
    """The plain trace as far as the game goes: the jump key's latch left out."""
    return [re.sub(r'"ButtonJump":\d+,', '', t) for t in trace]


def view(t):
    """What the rules without the extras see of a frame: the scene, the stage
    and the player without the extras' fields."""
    player = dict(t.get('player', {}))
    player.pop('airFrames', None)
    player.pop('jumpBuffered', None)
    return t['scene'], t['StageIndex'], player


def parting(name, plain, on):
    """The first frame before the stage's win where the run with every extra
    on parts from the plain one, or None; with whether it parts by an added
    jump (a take-off on the jump key: rising where the plain run did not).
    From a win to the next intro the extras show screens of their own (in
    the boss's script also after stage30's win): those frames are not compared."""
    index = stage_index(name)
    running = won = False
    for a, b in zip(plain, on):
        a, b = json.loads(a), json.loads(b)
        if a['scene'] == 4:
            running = won = False
        elif a['scene'] == 5 and not won:
            if not a['StageCleared']:
                running = True
            elif running:
                if a['StageIndex'] == index:
                    return None
                won = True
        if won:
            continue
        if view(a) != view(b):
            added = (a['scene'], a['StageIndex']) == (b['scene'], b['StageIndex']) and \
                b['player']['vy'] < 0 and b['ButtonJump'] != 0
            return a['frame'], added
    return None


def held(lines):
    """The frames the script holds the jump key in."""
    frames = set()
    for l in lines:
        words = l.split('#')[0].split()
        if len(words) >= 2 and JUMP in words[1:]:
            first, _, last = words[0].partition('-')
            frames.update(range(int(first), int(last or first) + 1))
    return frames


def drop_press(lines, frame):
    """The script without the press of the jump key that holds it in frame:
    the whole hold, from the press to the release. None when no press holds it."""
    frames = held(lines)
    if frame not in frames:
        return None
    first = last = frame
    while first - 1 in frames:
        first -= 1
    while last + 1 in frames:
        last += 1
    out = []
    for l in lines:
        body, hash_, comment = l.partition('#')
        words = body.split()
        if len(words) >= 2 and JUMP in words[1:]:
            a, _, b = words[0].partition('-')
            if first <= int(a) and int(b or a) <= last:
                keys = [k for k in words[1:] if k != JUMP]
                if keys == [] or keys == ['tap']:
                    continue
                l = ' '.join([words[0]] + keys) + (' ' + hash_ + comment if hash_ else '')
        out.append(l)
    return out, (first, last)


def clean(build, name, settings):
    """Removes the presses from one script; True when it plays alike with
    every extra on."""
    path = os.path.join(STAGES, name + '.input')
    with open(path) as f:
        lines = f.read().splitlines()
    plain = run(build, name, lines, None)
    want = without_jump_latch(plain)
    dropped = []
    ok = True
    while True:
        found = parting(name, plain, run(build, name, lines, settings))
        if found is None:
            break
        frame, added = found
        fewer = drop_press(lines, frame) if added else None
        if fewer is None:
            print('%s: parts at frame %d without an added jump' % (name, frame))
            ok = False
            break
        trial, (first, last) = fewer
        trial_plain = run(build, name, trial, None)
        if without_jump_latch(trial_plain) != want:
            print('%s: the press %d-%d matters without the extras; left in' % (name, first, last))
            ok = False
            break
        lines, plain = trial, trial_plain
        dropped.append('%d-%d' % (first, last))
    if dropped:
        with open(path, 'w') as f:
            f.write('\n'.join(lines) + '\n')
    print('%s: %s' % (name, 'dropped ' + ' '.join(dropped) if dropped else 'nothing to drop'))
    return ok


def main():
    if len(sys.argv) < 2:
        print(__doc__.strip())
        return 2
    build = os.path.abspath(sys.argv[1])
    names = sys.argv[2:] or sorted(f[:-6] for f in os.listdir(STAGES) if f.endswith('.input'))
    settings = every_extra_on()
    bad = [n for n in names if not clean(build, n, settings)]
    print('alike with every extra on: %d of %d; not: %s' % (len(names) - len(bad), len(names), ' '.join(bad) or 'none'))
    return 1 if bad else 0


if __name__ == '__main__':
    sys.exit(main())
