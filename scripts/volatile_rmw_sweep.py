#!/usr/bin/env python3
"""Read-modify-write statements over volatile objects (increments, decrements
and every compound assignment, constant and variable right-hand sides, every
width, signed and unsigned; globals, members of plain and of volatile
structures, objects behind pointers, autos and static locals), compiled by
both compiler programs at -O-, the default, -Oi+ and -Opa-; each volatile
byte's reads and writes are counted along the listing's straight path
(following shared tails and subroutines) and every statement that does not
read and write each byte exactly once, or repeats an access in a loop, is
listed by kind, width, statement and program with the number of its
failing builds. Run by hand:

  scripts/volatile_rmw_sweep.py [BIN_DIR [KIND]]

BIN_DIR defaults to build/bin; KIND is one of global member vstruct pointer
auto static. Everything is written in a private temporary directory. The
frame tracking of the non-extended program's autos is rough: its lines
there are leads, not verdicts."""
import collections, os, re, subprocess, sys, tempfile

BIN = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..', 'build', 'bin'))
ONLY = sys.argv[2] if len(sys.argv) > 2 else None
WORK = tempfile.mkdtemp(prefix='volsweep')
TYPES = {8: ['unsigned char', 'signed char'], 16: ['unsigned int', 'int'],
         24: ['unsigned short long', 'short long'], 32: ['unsigned long', 'long']}
SETTINGS = ['-O-', '', '-Oi+', '-Opa-']
PROGRAMS = ['zorvan-extended', 'zorvan-traditional']

def statements(w):
    out = []
    for s in ['V++;', 'V--;', '++V;', '--V;', 'N = V++;', 'N = V--;', 'N = ++V;', 'N = --V;']:
        out.append(s)
    consts = {'+': [1, 2, 0x55, 0xFF, -1, 0x100, 0x101], '-': [1, 2, 0x55, -1, 0x100],
              '&': [0x0F, 0xF0, 0, 0xFE, 0x7F00], '|': [0x80, 0x0F, 0x100, 1], '^': [0xFF, 1, 0x8000],
              '*': [2, 3, 4, 10, -1, 1, 0], '/': [2, 3, 8], '%': [4, 3],
              '<<': [1, 2, 3, 4, 7, 8, 9, 15, 16, 17, 24, 31], '>>': [1, 2, 3, 4, 7, 8, 9, 15, 16, 17, 24, 31]}
    for op, ks in consts.items():
        for k in ks:
            if op in ('<<', '>>') and k >= w: continue
            out.append('V %s= %s;' % (op, k))
        out.append('V %s= X;' % op)
        if op not in ('<<', '>>'): out.append('V %s= Y;' % op)
    out.append('N = (V += 3);')
    out.append('N = (V <<= 1);')
    return out

KINDS = ['global', 'member', 'vstruct', 'pointer', 'auto', 'static']

def program_text(kind, t, w, stmts):
    lines = ['%s N; %s Y; unsigned char X;' % (t, t)]
    if kind == 'global': lines.append('volatile %s g;' % t); obj = 'g'
    elif kind == 'member': lines.append('struct { unsigned char a; volatile %s m; } s;' % t); obj = 's.m'
    elif kind == 'vstruct': lines.append('volatile struct { unsigned char a; %s m; } vs;' % t); obj = 'vs.m'
    elif kind == 'pointer': lines.append('volatile %s *p;' % t); obj = '(*p)'
    elif kind == 'static': obj = 'sv'
    else: obj = 'a'
    for i, s in enumerate(stmts):
        body = s.replace('V', obj)
        if kind == 'auto': body = 'volatile %s a; %s' % (t, body)
        if kind == 'static': body = 'static volatile %s sv; %s' % (t, body)
        lines.append('void f%d(void) { %s }' % (i, body))
    return '\n'.join(lines) + '\n'

line_re = re.compile(r'^\s*(\d+)\(\s*\d+\): (.*?)\s*$')

def functions(listing):
    """Per function, the straight-line path of instructions executed from its
    start, following unconditional branches, gotos and calls (procedural
    abstraction and tail merging move code out of the function)."""
    code = {}; order = []; starts = {}
    for raw in listing.splitlines():
        m = line_re.match(raw)
        if not m: continue
        idx, text = int(m.group(1)), m.group(2)
        if text.startswith('OC_BFUNCT: '): starts[text[11:]] = idx; continue
        if text.startswith('OC_EFUNCT'): continue
        if text.startswith('word2 '):
            if order and code[order[-1]].startswith(('movff ', 'movsf ', 'movss ')):
                code[order[-1]] += ' -> ' + text[6:]
            continue
        if idx in code: continue
        code[idx] = text; order.append(idx)
    nxt = {a: b for a, b in zip(order, order[1:])}
    funcs = {}
    for name, start in starts.items():
        path = []; stack = []; at = start; steps = 0
        while at is not None and steps < 3000:
            steps += 1
            text = code.get(at)
            if text is None: break
            parts = text.split(None, 1); op = parts[0]; arg = parts[1].strip() if len(parts) > 1 else ''
            if op == 'bra':
                try: at = at + 1 + int(arg); continue
                except ValueError: break
            if op == 'goto' and arg in starts: at = starts[arg]; continue
            if op in ('rcall', 'call') and arg.split(',')[0].strip() in starts and arg.split(',')[0].strip().startswith('__pa'):
                stack.append(nxt.get(at)); at = starts[arg.split(',')[0].strip()]; continue
            if op == 'return' or op == 'retlw':
                if stack: at = stack.pop(); continue
                break
            path.append((at, text))
            at = nxt.get(at)
        funcs[name] = path
    return funcs

def split_ops(text):
    parts = text.split(None, 1)
    op = parts[0]; rest = parts[1] if len(parts) > 1 else ''
    return op, [o.replace(' ', '') for o in rest.split(',')] if rest else []

def accesses(code, kind, obj_base, extended):
    """Returns list of (R|W, byte, idx) for the volatile object, and loop ranges."""
    out = []
    fsr0 = None  # (base, offset) base 'P' pointer or 'F' frame
    lastlit = 0
    wval = None
    loops = []
    def rw(kinds, byte, idx):
        for k in kinds: out.append((k, byte, idx))
    for idx, text in code:
        op, ops = split_ops(text)
        if op in ('bra', 'bnz', 'bz', 'bc', 'bnc', 'bn', 'bnn', 'bov', 'bnov'):
            try:
                off = int(ops[0])
                if off < 0: loops.append((idx + 1 + off, idx))
            except ValueError: pass
        if op == 'movlw':
            try: lastlit = int(ops[0], 0)
            except ValueError: lastlit = None
        # FSR0 loads
        if op == 'movff' and '->' in ''.join(ops):
            src, dst = ''.join(ops).split('->')
            if dst == 'FSR0L': fsr0 = ('F' if src.startswith('FSR2') else 'P', 0)
        if op == 'lfsr' and ops and ops[0] == '0': fsr0 = ('A', 0)
        if op in ('addfsr', 'subfsr') and ops[0] == '0' and fsr0:
            fsr0 = (fsr0[0], fsr0[1] + (int(ops[1]) if op == 'addfsr' else -int(ops[1])))
        # list of (operand, is_read, is_write) in device order
        items = []
        if op == 'movff' or op in ('movsf', 'movss'):
            src, dst = (''.join(ops).split('->') + [''])[:2]
            if op == 'movff': items = [(src, 1, 0), (dst, 0, 1)]
            elif op == 'movsf': items = [('[%s]' % src, 1, 0), (dst, 0, 1)]
            else: items = [('[%s]' % src, 1, 0), ('[%s]' % dst, 0, 1)]
        elif op in ('movwf', 'clrf', 'setf'): items = [(ops[0], 0, 1)]
        elif op in ('bsf', 'bcf', 'btg', 'negf'): items = [(ops[0], 1, 1)]
        elif op in ('mulwf', 'cpfseq', 'cpfsgt', 'cpfslt', 'tstfsz', 'btfsc', 'btfss'): items = [(ops[0], 1, 0)]
        elif len(ops) == 3 and op not in ('lfsr',): items = [(ops[0], 1, ops[1] == '1')]
        for (o, r, wr) in items:
            kinds = (['R'] if r else []) + (['W'] if wr else [])
            base = o.split('+')[0]
            plus = int(o.split('+')[1]) if '+' in o and o.split('+')[1].isdigit() else 0
            ind = None
            if base in ('INDF0', 'POSTINC0', 'POSTDEC0', 'PREINC0', 'PLUSW0'):
                if fsr0 is None: fsr0 = ('?', 0)
                if base == 'PREINC0': fsr0 = (fsr0[0], fsr0[1] + 1)
                off = fsr0[1] + ((lastlit or 0) if base == 'PLUSW0' else 0)
                ind = (fsr0[0], off)
                if base == 'POSTINC0': fsr0 = (fsr0[0], fsr0[1] + 1)
                if base == 'POSTDEC0': fsr0 = (fsr0[0], fsr0[1] - 1)
                if (kind == 'pointer' and ind[0] in 'P?') or (kind == 'auto' and ind[0] == 'F'):
                    rw(kinds, ('*', ind[1]), idx)
                continue
            if kind == 'auto':
                if extended and re.fullmatch(r'\d+', o) and len(ops) >= 1 and (len(ops) < 3 or ops[-1] == '0' or op in ('movsf','movss')):
                    rw(kinds, ('s', int(o)), idx); continue
                if o.startswith('[') and o[1:-1].isdigit(): rw(kinds, ('s', int(o[1:-1])), idx); continue
                if not extended and base in ('INDF2', 'PLUSW2', 'POSTINC2', 'POSTDEC2', 'PREINC2'):
                    # trad frame: FSR2 points at the frame base, track offset
                    if base == 'INDF2': rw(kinds, ('s', 0), idx)
                    elif base == 'PLUSW2': rw(kinds, ('s', lastlit or 0), idx)
                    else: rw(kinds, ('s', '?' + base), idx)
                    continue
            if kind in ('global', 'member', 'vstruct', 'static') and base == obj_base:
                rw(kinds, ('g', plus), idx)
    return out, loops

def expected_ok(acc, loops, width, stmt):
    # group by byte
    bytes_ = collections.OrderedDict()
    for k, b, idx in acc:
        bytes_.setdefault(b, []).append(k)
    problems = []
    nb = width // 8
    for b, seq in bytes_.items():
        if seq != ['R', 'W']: problems.append('%s:%s' % (b, ''.join(seq)))
    if len(bytes_) != nb: problems.append('bytes=%d' % len(bytes_))
    for (lo, hi) in loops:
        for k, b, idx in acc:
            if lo <= idx <= hi: problems.append('inloop@%d' % idx); break
    return problems

def main():
    total = 0; bad = collections.Counter(); examples = {}
    kinds = [ONLY] if ONLY else KINDS
    for kind in kinds:
        for w, ts in TYPES.items():
            for t in ts:
                stmts = statements(w)
                src = program_text(kind, t, w, stmts)
                path = os.path.join(WORK, 't.c')
                open(path, 'w').write(src)
                obj_base = {'global': 'g', 'member': 's', 'vstruct': 'vs', 'static': 'sv'}.get(kind)
                for prog in PROGRAMS:
                    for st in SETTINGS:
                        args = [os.path.join(BIN, prog), '-p', 'ZNDQ09X', '-s', '-fo=' + os.path.join(WORK, 't.o')]
                        if st: args.append(st)
                        args.append(path)
                        env = dict(os.environ, ASAN_OPTIONS='detect_leaks=0')
                        r = subprocess.run(args, capture_output=True, text=True, env=env)
                        if r.returncode != 0:
                            print('COMPILE FAIL', kind, t, prog, st, r.stdout[-500:], r.stderr[-500:]); continue
                        funcs = functions(r.stdout)
                        for i, s in enumerate(stmts):
                            total += 1
                            acc, loops = accesses(funcs.get('f%d' % i, []), kind, obj_base, prog == 'zorvan-extended')
                            pr = expected_ok(acc, loops, w, s)
                            if pr:
                                key = (kind, w, s, prog[7:10])
                                bad[key] += 1
                                if key not in examples:
                                    examples[key] = (t, st, pr, funcs.get('f%d' % i, []))
    print('statements', total, 'bad', sum(bad.values()))
    for key in sorted(bad):
        t, st, pr, code = examples[key]
        print('%-8s %2d %-4s %-18s n=%d [%s %s] %s' % (key[0], key[1], key[3], key[2], bad[key], t, st or 'def', ' '.join(pr)))
    if os.environ.get('SHOW'):
        for key in sorted(bad):
            t, st, pr, code = examples[key]
            print('==', key, t, st, pr); print('\n'.join('  %4d %s' % c for c in code))

try:
    main()
finally:
    import shutil
    shutil.rmtree(WORK, ignore_errors=True)
