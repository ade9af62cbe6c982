#include "bench/measure.h"

#include <algorithm>

#include "bench/clock.h"

namespace {

// The part of a long run whose CPU time is counted, from the child's start.
constexpr double kCpuFromMs = 250, kCpuToMs = 9750;

CpuReading ReadCpuNow(const Running& r) {
  const double at = Now();
  return {at, ReadCpu(r)};
}

void SleepUntil(double ms) {
  Sleep(static_cast<DWORD>(std::max(0.0, ms - Now())));
}

}  // namespace

void Waiting::AddCpu(const CpuReading& from, const CpuReading& to) {
  const double seconds = (to.at - from.at) / 1000;
  const Cpu spent = to.cpu - from.cpu;
  cpu += spent;
  cpuSeconds += seconds;
  cpuRuns.push_back(spent.schedStat / seconds);
}

Cpu Waiting::PerSecond() const {
  return {cpu.processTimes / cpuSeconds, cpu.procStat / cpuSeconds, cpu.schedStat / cpuSeconds};
}

WaitingProgram::WaitingProgram(const char* name, const std::wstring& exe, std::wstring& environment,
                               SharedStamps* shared, LONG slot, unsigned pauseSeed)
    : running(Start(exe, environment)), commands(running, shared, slot), pauses(pauseSeed) {
  CheckWindow(name, running.window);
}

void MeasureWaitCpu(WaitingProgram& first, WaitingProgram& second) {
  first.commands.Click(kLongRunMs);
  second.commands.Click(kLongRunMs);
  SleepUntil(second.commands.ChildStartedMs() + kCpuFromMs);
  const CpuReading firstFrom = ReadCpuNow(first.running);
  const CpuReading secondFrom = ReadCpuNow(second.running);
  SleepUntil(first.commands.ChildStartedMs() + kCpuToMs);
  const CpuReading firstTo = ReadCpuNow(first.running);
  const CpuReading secondTo = ReadCpuNow(second.running);
  if (first.commands.ChildEnded() || second.commands.ChildEnded()) {
    Fail("a child ended before the CPU time was read");
  }
  first.figures.AddCpu(firstFrom, firstTo);
  second.figures.AddCpu(secondFrom, secondTo);
  first.commands.AwaitResult();
  second.commands.AwaitResult();
}

void MeasureRoundTrips(WaitingProgram& p) {
  p.commands.Click(kLongRunMs);
  while (!p.commands.ChildEnded()) {
    Sleep(p.pauses.Next());
    const double sent = Now();
    DWORD_PTR answer = 0;
    const bool answered =
        SendMessageTimeoutW(p.running.window, WM_NULL, 0, 0, SMTO_NORMAL, 5000, &answer) != 0;
    const double back = Now();
    const double ended = p.commands.ChildEndedMs();
    if (ended != 0 && ended < back) break;
    p.figures.roundTrips.push_back(answered ? back - sent : 5000);
  }
  p.commands.AwaitResult();
}
