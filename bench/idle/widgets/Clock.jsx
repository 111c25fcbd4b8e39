// Idle benchmark: the time with seconds, redrawn every second.
import { useEffect, useState } from "react";
import { Card, text } from "zembrio/kit";

export const meta = { name: "Clock", description: "The time, to the second.", size: "small", sdk: 1 };

export function render() {
  const [now, setNow] = useState(Date.now());
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(timer);
  }, []);
  return (
    <Card size="small">
      <div style={text.largeTitle}>{new Date(now).toLocaleTimeString()}</div>
    </Card>
  );
}
