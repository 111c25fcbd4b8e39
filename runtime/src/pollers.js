// Repeating work of widgets (commands, fetches, older-format refreshes): stopped while the page is hidden
// or paused, caught up once on resume, and run at half the rate in low-power mode.
import { isQuiet, runtime } from "./context.js";

const pollers = new Set();

export class Poller {
  constructor(interval, tick) {
    this.interval = interval;
    this.tick = tick;
    this.timer = null;
    this.missed = false;
    pollers.add(this);
    this.arm();
  }

  arm() {
    clearTimeout(this.timer);
    this.timer = null;
    if (!(this.interval > 0)) return;
    const interval = runtime.lowPower ? this.interval * 2 : this.interval;
    this.timer = setTimeout(() => this.fire(), interval);
  }

  fire() {
    this.timer = null;
    if (isQuiet()) {
      this.missed = true;
      return;
    }
    this.run();
    this.arm();
  }

  run() {
    try {
      this.tick();
    } catch (error) {
      reportUncaught(error);
    }
  }

  resume() {
    if (!this.missed || isQuiet()) return;
    this.missed = false;
    this.run();
    this.arm();
  }

  stop() {
    clearTimeout(this.timer);
    this.timer = null;
    pollers.delete(this);
  }
}

export function resumePollers() {
  for (const poller of [...pollers]) poller.resume();
}

export function rearmPollers() {
  for (const poller of [...pollers]) if (poller.timer !== null) poller.arm();
}

function reportUncaught(error) {
  setTimeout(() => {
    throw error;
  });
}
