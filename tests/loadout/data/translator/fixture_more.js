// The remaining constructs of the supported subset; comments give what node computes.

// {"has":true,"inList":false,"isList":true,"isSet":true,"bits":[1,7,6,8,-2,2147483647,-1]}
export function operators(key) {
    const record = { [key]: 1, other: 2 };
    const list = [1, 2];
    return {
        has: key in record,
        inList: 5 in list,
        isList: list instanceof Array,
        isSet: new Set() instanceof Set,
        bits: [3 & 5, 3 | 5, 3 ^ 5, 1 << 3, -3 >> 1, -2 >>> 1, ~0],
    };
}

// ["number","string","undefined","object","boolean","function", 3, null]
export function typesAndSequences() {
    let n = 0;
    const last = (n += 1, n += 2, n);
    return [typeof 1, typeof 'a', typeof undefined, typeof [], typeof true, typeof (() => 0), last, void 0 ?? null];
}

// "a=1;b=2|[\"a\",\"b\"]|[[\"a\",1],[\"b\",2]]|{\"a\":1,\"b\":2}|3"
export function objectHelpers() {
    const record = Object.fromEntries([['a', 1], ['b', 2]]);
    const pairs = [];
    for (const [k, v] of Object.entries(record)) {
        pairs.push(`${k}=${v}`);
    }
    const merged = Object.assign({}, record);
    return pairs.join(';') + '|' + JSON.stringify(Object.keys(record)) + '|' + JSON.stringify(Object.entries(record)) + '|' +
        JSON.stringify(merged) + '|' + Array.from(new Set([1, 1, 2, 3])).length;
}

// [6, 3, "x-y-z"]
export function restAndSpread(first, ...rest) {
    const total = [first, ...rest].reduce((a, b) => a + b, 0);
    const count = Math.max(...rest, rest.length);
    const joined = ['x', 'y', 'z'].join('-');
    return [total, count, joined];
}

// [10, 15]: a nested function assigns its enclosing variable.
export function nestedDeclaration(step = 5) {
    let value = 0;
    function add(n) {
        value = value + n;
        return value;
    }
    add(10);
    const after = add(step);
    return [10, after];
}

// {"count":2,"tags":["a","b"],"name":"Opalo"}
export function memberTargets() {
    const out = { count: 0, tags: [] };
    out.count = out.count + 1;
    out.count += 1;
    out['name'] = 'Opalo';
    out.tags.push('a');
    out.tags[1] = 'b';
    return out;
}

// [true, false, false, true, 3.141592653589793, 9007199254740991, "L", null, true]
export function numbersAndPatterns(name) {
    const match = name.match(/\((\w)\)$/);
    const none = 'Rifle'.match(/\((\w)\)$/);
    return [
        Number.isFinite(1.5),
        Number.isFinite('1.5'),
        Number.isNaN(1),
        Number.isNaN(NaN),
        Math.PI,
        Number.MAX_SAFE_INTEGER,
        match[1],
        none,
        new RegExp('^rif', 'i').test(name),
    ];
}
