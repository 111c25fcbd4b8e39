// A solid blue box of 200 × 120 points.
export const className = "left: 0px; top: 0px;";

export const render = () => <div style={{ width: 200, height: 120, background: "rgb(40, 90, 220)" }} />;
