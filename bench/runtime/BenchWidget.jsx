// One benchmark widget: a card with a title and one row per core of the "cpu" payload. The runtime loads
// it as a widget module; the reference compiles the same component ahead of time.
export function BenchWidget({ index, useCpu, Card }) {
  const cpu = useCpu();
  const cores = cpu ? cpu.cores : [];
  return (
    <Card size="medium" className="bench-card" data-tick={cpu ? String(cpu.tick) : "none"}>
      <div className="bench-title">Bench {index}</div>
      {cores.map((value, core) => (
        <div className="bench-row" key={core}>
          <span>Core {core}</span>
          <span>{value.toFixed(1)} %</span>
        </div>
      ))}
    </Card>
  );
}
