// The CPU's use as a number from the data hub, on a green box once a number has arrived (grey before).
import { useSystem } from "zembrio";

export const className = "left: 0px; top: 0px;";

export const render = () => {
  const cpu = useSystem("cpu");
  const usage = cpu?.usage;
  const known = typeof usage === "number" && Number.isFinite(usage);
  return (
    <div style={{ width: 200, height: 80, background: known ? "rgb(30, 200, 60)" : "rgb(128, 128, 128)", color: "black", font: "bold 28px sans-serif", display: "flex", alignItems: "center", justifyContent: "center" }}>
      {known ? `CPU ${usage}%` : "CPU …"}
    </div>
  );
};
