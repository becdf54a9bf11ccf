// Prints the rows of Parquet files, one JSON line a file ({"file", "rows"}),
// read by the reader named: duckdb (@duckdb/node-api), hyparquet (with
// hyparquet-compressors) or parquet-wasm (its Arrow table read with
// apache-arrow). Each value is made plain the same way for every reader: a
// date as days since 1970-01-01, a byte string (a string's UTF-8, or binary)
// as hex, numbers as they are. The reader duckdb-meta prints instead what
// DuckDB's parquet_schema and parquet_metadata say of each file, and each
// column's least and greatest value as DuckDB reads them.
// Usage: node parquet_rows.cjs READER FILE...
const fs = require('fs');

const DAY_MS = 86400000;

function plain(v) {
  if (v === null || v === undefined) return null;
  if (typeof v === 'bigint') return Number(v);
  if (typeof v === 'number') return v;
  if (typeof v === 'string') return { hex: Buffer.from(v, 'utf8').toString('hex') };
  if (v instanceof Date) return { days: Math.round(v.getTime() / DAY_MS) };
  if (v instanceof Uint8Array) return { hex: Buffer.from(v).toString('hex') };
  if (typeof v === 'object' && 'days' in v) return { days: Number(v.days) };  // DuckDB's DATE
  if (typeof v === 'object' && 'bytes' in v) return { hex: Buffer.from(v.bytes).toString('hex') };  // DuckDB's BLOB
  throw new Error('a value of no known kind: ' + String(v));
}

async function duckdb(file) {
  const { DuckDBInstance } = require('@duckdb/node-api');
  const db = await DuckDBInstance.create(':memory:');
  const c = await db.connect();
  const reader = await c.runAndReadAll('SELECT * FROM read_parquet($1)', [file]);
  const names = reader.columnNames();
  return reader.getRows().map(r => Object.fromEntries(names.map((n, i) => [n, r[i]])));
}

async function hyparquet(file) {
  const { parquetReadObjects } = await import(require.resolve('hyparquet'));
  const { compressors } = await import(require.resolve('hyparquet-compressors'));
  const bytes = fs.readFileSync(file);
  const buffer = bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength);
  return parquetReadObjects({ file: buffer, compressors, utf8: false });
}

async function parquetWasm(file) {
  const wasm = require('parquet-wasm/node');
  const arrow = require('apache-arrow');
  const table = arrow.tableFromIPC(wasm.readParquet(new Uint8Array(fs.readFileSync(file))).intoIPCStream());
  const names = table.schema.fields.map(f => f.name);
  const dates = new Set(table.schema.fields.filter(f => arrow.DataType.isDate(f.type)).map(f => f.name));
  const rows = [];
  for (let i = 0; i < table.numRows; ++i) {
    const row = {};
    for (const n of names) {
      let v = table.getChild(n).get(i);
      // Arrow gives a date as milliseconds since 1970-01-01.
      if (dates.has(n) && typeof v === 'number') v = new Date(v);
      row[n] = v;
    }
    rows.push(row);
  }
  return rows;
}

async function duckdbMeta(file) {
  const { DuckDBInstance } = require('@duckdb/node-api');
  const db = await DuckDBInstance.create(':memory:');
  const c = await db.connect();
  const json = async (sql, ...params) => (await c.runAndReadAll(sql, params)).getRowObjectsJson();
  const schema = await json('SELECT name, type, repetition_type, converted_type, logical_type, duckdb_type FROM parquet_schema($1)', file);
  const metadata = await json(`SELECT row_group_id, row_group_num_rows, path_in_schema, type, encodings, compression,
      stats_min_value, stats_max_value, stats_null_count, num_values FROM parquet_metadata($1)
      ORDER BY row_group_id, column_id`, file);
  const fileMeta = await json('SELECT created_by, num_rows, num_row_groups, column_orders FROM parquet_file_metadata($1)', file);
  return { schema, metadata, file: fileMeta[0] };
}

const readers = { duckdb, hyparquet, 'parquet-wasm': parquetWasm };

(async () => {
  const [name, ...files] = process.argv.slice(2);
  for (const file of files) {
    if (name === 'duckdb-meta') {
      process.stdout.write(JSON.stringify({ file, meta: await duckdbMeta(file) }) + '\n');
      continue;
    }
    const rows = (await readers[name](file)).map(row => {
      const line = {};
      for (const [k, v] of Object.entries(row)) line[k] = plain(v);
      return line;
    });
    process.stdout.write(JSON.stringify({ file, rows }) + '\n');
  }
})().catch(e => {
  console.error(e && e.stack ? e.stack : String(e));
  process.exit(1);
});
