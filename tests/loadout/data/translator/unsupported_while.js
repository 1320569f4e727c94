export function spin(n) {
    let i = 0;
    while (i < n) {
        i += 1;
    }
    return i;
}
