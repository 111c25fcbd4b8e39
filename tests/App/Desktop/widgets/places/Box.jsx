// A solid box, placed by its saved offset from the page's top-left corner.
export const className = "left: 0px; top: 0px;";

export const render = () => <div style={{ width: 200, height: 120, background: "rgb(230, 40, 30)" }} />;
