// Loads ledgrix.duckdb_extension into a DuckDB host that is not Ledgrix's
// own (node with @duckdb/node-api) and runs the shared table of SQL cases
// through it, with 1 and with 2 threads.
//
// Usage: node run_cases.mjs EXTENSION CASE_FILE
// Exits 0 when every case gives its expected rows (the comparison rules are
// those of the case file's header), 1 otherwise, 2 when the host is missing
// (scripts/fetch-duckdb.sh installs it).
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';

const [extension, caseFile] = process.argv.slice(2);
if (!extension || !caseFile) {
    console.error('usage: node run_cases.mjs EXTENSION CASE_FILE');
    process.exit(2);
}

let duckdb;
try {
    const require = createRequire(import.meta.url);
    duckdb = await import(require.resolve('@duckdb/node-api'));
} catch (error) {
    console.error('the DuckDB host for this test is not installed: run scripts/fetch-duckdb.sh (' + error.message + ')');
    process.exit(2);
}

function readCases(path) {
    const table = { setup: [], cases: [] };
    let section = null;
    let statement = '';
    for (const line of readFileSync(path, 'utf8').split('\n')) {
        if (line.startsWith('#') || (line === '' && statement === '')) continue;
        if (line === '-- setup') {
            section = 'setup';
        } else if (line.startsWith('-- case: ')) {
            section = 'case';
            table.cases.push({ name: line.slice(9), sql: '', rows: [], error: null });
        } else if (section === 'case' && (line.startsWith('> ') || line.startsWith('duckdb> '))) {
            // Rows written for every engine, or for DuckDB alone.
            const c = table.cases.at(-1);
            if (line.startsWith('duckdb> ') && !c.perEngine) {
                c.perEngine = true;
                c.rows = [];
            }
            c.rows.push(line.slice(line.indexOf('> ') + 2).split('\t'));
        } else if (section === 'case' && line.startsWith('sqlite> ')) {
            // Rows for SQLite alone.
        } else if (section === 'case' && line.startsWith('! ')) {
            table.cases.at(-1).error = line.slice(2);
        } else if (section !== null) {
            statement += (statement === '' ? '' : '\n') + line;
            if (line.endsWith(';')) {
                if (section === 'setup') table.setup.push(statement);
                else table.cases.at(-1).sql = statement;
                statement = '';
            }
        }
    }
    return table;
}

function cellText(value) {
    return value === null ? 'NULL' : String(value);
}

// REAL values, and numbers inside texts (benford_test's JSON), match within
// this relative bound: the case file holds one build's values, and another
// compiler or C library may round the last bits of log10 and its kin
// differently (the C++ tests compare the engines bit for bit).
const kRealTolerance = 1e-13;

function closeEnough(a, b) {
    return a === b || Math.abs(a - b) <= kRealTolerance * Math.max(Math.abs(a), Math.abs(b));
}

const kNumber = /-?\d+(?:\.\d+)?(?:[eE][-+]?\d+)?/g;

function textsMatch(actual, expected) {
    const split = (s) => ({ words: s.split(kNumber), numbers: (s.match(kNumber) ?? []).map(Number) });
    const a = split(actual);
    const e = split(expected);
    return a.words.length === e.words.length && a.words.every((w, k) => w === e.words[k]) &&
        a.numbers.every((n, k) => closeEnough(n, e.numbers[k]));
}

function matches(value, expected) {
    if (value === null) return expected === 'NULL';
    if (typeof value === 'number') return expected !== '' && closeEnough(Number(expected), value);
    return String(value) === expected || textsMatch(String(value), expected);
}

function difference(testCase, rows, error) {
    if (testCase.error !== null) {
        if (error === null) return 'no error; expected one containing: ' + testCase.error;
        return error.includes(testCase.error) ? null : 'error: ' + error;
    }
    if (error !== null) return 'error: ' + error;
    const shown = rows.map((row) => '> ' + row.map(cellText).join('\t')).join('\n');
    if (rows.length !== testCase.rows.length) return `got ${rows.length} rows:\n${shown}`;
    for (let r = 0; r < rows.length; ++r) {
        if (rows[r].length !== testCase.rows[r].length) return `row ${r} has ${rows[r].length} cells`;
        for (let k = 0; k < rows[r].length; ++k) {
            if (!matches(rows[r][k], testCase.rows[r][k])) {
                return `row ${r} cell ${k} is ${cellText(rows[r][k])}, not ${testCase.rows[r][k]}\n${shown}`;
            }
        }
    }
    return null;
}

const table = readCases(caseFile);
let failures = 0;
for (const threads of ['1', '2']) {
    const instance = await duckdb.DuckDBInstance.create(':memory:', {
        allow_unsigned_extensions: 'true',
        threads,
    });
    const connection = await instance.connect();
    await connection.run(`LOAD '${extension.replaceAll("'", "''")}'`);
    for (const statement of table.setup) await connection.run(statement);
    for (const testCase of table.cases) {
        let rows = [];
        let error = null;
        try {
            rows = (await connection.runAndReadAll(testCase.sql)).getRows();
        } catch (e) {
            error = e.message;
        }
        const problem = difference(testCase, rows, error);
        if (problem !== null) {
            ++failures;
            console.error(`FAIL (${threads} threads) ${testCase.name}\n${testCase.sql}\n${problem}\n`);
        }
    }
    connection.closeSync();
}
console.log(`${table.cases.length} cases, 1 and 2 threads: ${failures} failed`);
process.exit(failures === 0 ? 0 : 1);
