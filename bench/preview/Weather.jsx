// Preview benchmark: a card with a title, a large figure, a row of days and a setting, drawn from its sample
// data as previews are.
import { Card, text, useSettings } from "zembrio/kit";

export const meta = { name: "Weather", description: "The week's weather.", size: "medium", sdk: 1 };

export const settings = [{ key: "city", type: "text", label: "City", default: "Oslo" }];

const days = [
  ["Mon", 4],
  ["Tue", 6],
  ["Wed", 3],
  ["Thu", 7],
  ["Fri", 9],
];

export function render() {
  const settings = useSettings();
  return (
    <Card size="medium">
      <div style={text.caption}>{settings.city}</div>
      <div style={text.largeTitle}>21°</div>
      <div style={{ display: "flex", gap: "12px", marginTop: "8px" }}>
        {days.map(([day, degrees]) => (
          <div key={day} style={{ textAlign: "center" }}>
            <div style={text.caption}>{day}</div>
            <div>{degrees}°</div>
          </div>
        ))}
      </div>
    </Card>
  );
}
