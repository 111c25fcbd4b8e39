// Loads a system symbol, an installed application's icon and a picture from disk, each beside a square that
// turns green once its picture has arrived and red when it failed.
import { useState } from "react";
import { appIconURL, symbolURL, userImageURL } from "zembrio";

export const className = "left: 0px; top: 0px;";

const colors = { loading: "rgb(128, 128, 128)", loaded: "rgb(30, 200, 60)", failed: "rgb(230, 40, 30)" };

function Probe({ src }) {
  const [state, setState] = useState("loading");
  return (
    <div style={{ display: "flex", alignItems: "center", gap: 10, height: 60 }}>
      <div style={{ width: 50, height: 50, background: colors[state] }} />
      <img
        src={src}
        width={40}
        height={40}
        onLoad={(event) => setState(event.currentTarget.naturalWidth > 0 ? "loaded" : "failed")}
        onError={() => setState("failed")}
      />
    </div>
  );
}

export const render = () => (
  <div style={{ padding: 10, background: "rgb(255, 255, 255)" }}>
    <Probe src={symbolURL("star.fill", { size: 20 })} />
    <Probe src={appIconURL("com.zembrio.TestFixture", { size: 20 })} />
    <Probe src={userImageURL("~/Pictures/Fixture.png")} />
  </div>
);
