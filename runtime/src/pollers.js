// Repeating work of widgets (commands, fetches, older-format refreshes, the clock hook): stopped while the
// page is hidden or paused, caught up once on resume, and run at half the rate in low-power mode. Whole
// seconds run on the page's one second ticker; other intervals keep a timer of their own.
import { isQuiet, runtime } from "./context.js";
import { addJob, isWholeSeconds, removeJob, second, secondOf } from "./ticker.js";

const pollers = new Set();

// How a poller on the ticker picks its seconds: "interval" runs at the second nearest to one interval
// after its last run; "clock" runs on the multiples of the interval since 1970, as a clock shows them.
export const Alignment = Object.freeze({ Interval: "interval", Clock: "clock" });

export class Poller {
  // work(at) receives the time of the tick it runs for (Date.now() off the ticker). The caller has run
  // the work once already, at once.
  constructor(interval, work, alignment = Alignment.Interval) {
    this.interval = interval;
    this.work = work;
    this.alignment = alignment;
    this.timer = null;
    this.missed = false;
    this.last = Date.now();
    this.due = null;
    pollers.add(this);
    this.arm();
  }

  onTicker() {
    return isWholeSeconds(this.interval);
  }

  // A clock keeps its interval in low power: one that skipped every other second would look broken.
  currentInterval() {
    return runtime.lowPower && this.alignment !== Alignment.Clock ? this.interval * 2 : this.interval;
  }

  // The tick after `from` that this poller runs at next.
  nextDue(from) {
    const interval = this.currentInterval();
    const due = this.alignment === Alignment.Clock ? (Math.floor(from / interval) + 1) * interval : Math.round((from + interval) / second) * second;
    return Math.max(due, secondOf(from) + second);
  }

  arm() {
    clearTimeout(this.timer);
    this.timer = null;
    if (!(this.interval > 0)) return;
    if (this.onTicker()) {
      // A turn missed while the page was quiet stays missed, so that it is caught up on resume.
      const missed = this.due !== null && this.due <= Date.now();
      if (!missed) this.due = this.alignment === Alignment.Clock ? this.nextDue(Date.now()) : this.nextDue(this.last);
      addJob(this);
      return;
    }
    this.timer = setTimeout(() => this.fire(), this.currentInterval());
  }

  // The ticker's call for the second at `at`.
  tick(at) {
    this.last = at;
    this.run(at);
    this.due = this.nextDue(at);
  }

  fire() {
    this.timer = null;
    if (isQuiet()) {
      this.missed = true;
      return;
    }
    this.last = Date.now();
    this.run(this.last);
    this.arm();
  }

  run(at) {
    try {
      this.work(at);
    } catch (error) {
      reportUncaught(error);
    }
  }

  // The page shows again: a turn missed meanwhile runs once, at once, and the interval counts from there.
  resume() {
    if (isQuiet()) return;
    const missed = this.onTicker() ? this.due !== null && this.due <= Date.now() : this.missed;
    if (!missed) return;
    this.missed = false;
    this.last = Date.now();
    this.due = null;
    this.run(this.last);
    this.arm();
  }

  stop() {
    clearTimeout(this.timer);
    this.timer = null;
    pollers.delete(this);
    removeJob(this);
  }
}

export function resumePollers() {
  for (const poller of [...pollers]) poller.resume();
}

// Low power changed: every armed poller counts its new interval from its last run.
export function rearmPollers() {
  for (const poller of [...pollers]) {
    if (poller.timer === null && !poller.onTicker()) continue;
    if (poller.onTicker() && poller.due !== null && poller.due > Date.now()) poller.due = null;
    poller.arm();
  }
}

function reportUncaught(error) {
  setTimeout(() => {
    throw error;
  });
}
