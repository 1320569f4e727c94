// Every construct the translator supports. Comments give what node computes; where the
// translation differs on purpose, they say what it gives instead.
import { missing } from './not-generated.js';
import * as items from '$common/itemTypes.js';

export const LIMIT = 10;
const SCALE = 2.0;
let counter = 0;

function bump() {
    counter = counter + 1;
    return counter;
}

// 6: a callback adds into the enclosing function's variable.
export function sumWith(list) {
    let total = 0;
    list.forEach((x) => {
        total += x;
    });
    return total;
}

// [11, 12, 13]: each arrow keeps its own iteration's value.
export function makeAdders(values) {
    const out = [];
    for (const v of values) {
        out.push((n) => n + v);
    }
    return out.map((f) => f(10));
}

// node: eagerForms(null) [5, null, 1], eagerForms(0) [0, 0, 0]. Translated, both operands of ??
// and && are evaluated: [5, null, 2] and [0, 0, 2].
export function eagerForms(a) {
    let calls = 0;
    const side = () => {
        calls++;
        return 5;
    };
    const r = a ?? side();
    const s = a && side();
    return [r, s, calls];
}

// [1, 1]: only the chosen branch of a conditional runs.
export function chosenBranch(flag) {
    let calls = 0;
    const side = () => {
        calls += 1;
        return calls;
    };
    const v = flag ? side() : 0;
    return [v, calls];
}

// node: 1. Translated, a postfix increment gives the new value: 2.
export function postfix() {
    let i = 1;
    const j = i++;
    return j;
}

// node: false for null. Translated, a strict comparison with undefined holds for null too.
export function isUndefined(x) {
    return x === undefined;
}

// 1 on every call: the default is made afresh.
export function freshDefault(list = []) {
    list.push(1);
    return list.length;
}

// "1-2-3-4"; with b null and d null: "1-null-3-null" (only absent takes a default)
export function destructure({ a, b = 2 }, [c, , d = 4]) {
    return `${a}-${b}-${c}-${d}`;
}

// "object:none", "object:Opalo"
export function describe(w) {
    const name = w?.Properties?.Name ?? 'none';
    return typeof w + ':' + name;
}

// {"total":6,"names":["a","b"],"big":true,"text":"x=1.5","items":[1,2,3,4]}
export function collections() {
    const rows = [{ n: 'a', v: 1 }, { n: 'b', v: 5 }];
    const names = rows.map((r) => r.n);
    const total = rows.reduce((acc, r) => acc + r.v, 0) + Math.max(...[0, -1]);
    const seen = new Set(names);
    const merged = { ...{ total: 0 }, total: total + (seen.has('a') ? 0 : 100) };
    const big = rows.some((r) => r.v > 4) && !rows.every((r) => r.v > 4);
    const list = [1, ...[2, 3], 4];
    return { total: merged.total, names, big, text: `x=${SCALE * 0.75}`, items: list };
}

// [3, "b", 2]: sorting, finding, maps and sets.
export function lookups() {
    const byName = new Map();
    byName.set('a', 1);
    byName.set('b', 2);
    byName.set('a', 3);
    const sorted = [{ k: 'a', w: 1 }, { k: 'b', w: 3 }, { k: 'c', w: 3 }].sort((x, y) => y.w - x.w);
    const first = sorted.find((e) => e.w === 3);
    return [byName.get('a'), first.k, byName.size];
}

// "Rifle|true|4,6"
export function textAndNumbers(name) {
    const base = name.slice(0, -4).trim();
    const limited = /\(L\)$/.test(name);
    const parts = '2,4,6'.split(',').map(Number).filter((n) => n > 2);
    return base + '|' + String(limited) + '|' + parts.join(',');
}

// 2 then 4: a module-level variable changed inside a function.
export function bumpTwice() {
    bump();
    return bump();
}

// arithmetic(5) [1, 1, 0, -1, 5, 2], arithmetic(20) [0, 0, 0, -1, 5, 2], arithmetic(-3) [2, -1, 0, -1, 5, 2]
export function arithmetic(x) {
    const values = [];
    if (x > 10) {
        values.push(0);
    } else if (x > 1) {
        values.push(1);
    } else {
        values.push(2);
    }
    values.push(x % 2, Math.floor(-0.5) + 1, -1, LIMIT / 2, SCALE ** 1);
    return values;
}

// 123 for 2000123, through a namespace import.
export function entityId(id) {
    return items.globalIdToEntityId(id, 'Weapon');
}

// 120 for 5: an arrow calls itself through its own name.
export function recursive(n) {
    const fact = (k) => (k <= 1 ? 1 : k * fact(k - 1));
    return fact(n);
}

export { SCALE };
