#include "bench/report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "bench/clock.h"

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double Percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  const size_t rank = static_cast<size_t>(std::ceil(p / 100.0 * static_cast<double>(v.size())));
  return v[std::max<size_t>(rank, 1) - 1];
}

double Max(const std::vector<double>& v) {
  return *std::max_element(v.begin(), v.end());
}

double Mean(const std::vector<double>& v) {
  double sum = 0;
  for (double x : v) sum += x;
  return sum / static_cast<double>(v.size());
}

namespace {

// The 97.5th percentile of Student's t with df degrees of freedom, by its expansion in 1 / df
// about the normal's (Abramowitz and Stegun, 26.7.5); within 0.003 of it from 5 degrees of
// freedom, within 0.0002 from 10, within 1e-6 from 49.
double T975(double df) {
  const double z = 1.959963985, z2 = z * z;
  const double g1 = (z2 + 1) * z / 4;
  const double g2 = ((5 * z2 + 16) * z2 + 3) * z / 96;
  const double g3 = (((3 * z2 + 19) * z2 + 17) * z2 - 15) * z / 384;
  return z + g1 / df + g2 / (df * df) + g3 / (df * df * df);
}

}  // namespace

PairedRatio RatioOfMeans(const std::vector<double>& a, const std::vector<double>& b) {
  const size_t n = std::min(a.size(), b.size());
  if (n < 2) Fail("a paired ratio needs two pairs or more");
  std::vector<double> differences(n);
  for (size_t i = 0; i < n; ++i) differences[i] = a[i] - b[i];
  const double mean = Mean(differences);
  double squares = 0;
  for (double d : differences) squares += (d - mean) * (d - mean);
  const double df = static_cast<double>(n - 1);
  const double halfWidth = T975(df) * std::sqrt(squares / df / static_cast<double>(n));
  const double reference = Mean(std::vector<double>(b.begin(), b.begin() + n));
  return {1 + mean / reference, 1 + (mean - halfWidth) / reference,
          1 + (mean + halfWidth) / reference};
}

namespace {

// A string as the text of a JSON string: backslashes and quotes escaped.
std::string JsonText(const std::string& text) {
  std::string escaped;
  for (char c : text) {
    if (c == '\\' || c == '"') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

std::string Number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, v == std::floor(v) ? "%.0f" : "%.2f", v);
  return text;
}

std::string RatioText(const Figure& f) {
  const std::optional<double> ratio = f.Ratio();
  if (!ratio) return {};
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", *ratio);
  return text;
}

// The ratio with its interval, for the table.
std::string RatioWithInterval(const Figure& f) {
  if (!f.interval) return RatioText(f);
  char text[48];
  std::snprintf(text, sizeof text, "%s [%.3f, %.3f]", RatioText(f).c_str(), f.interval->low,
                f.interval->high);
  return text;
}

}  // namespace

Figure::Figure(const char* key, const char* label, double launcher, Reference reference,
               std::optional<Target> target)
    : key(key), label(label), launcher(launcher), reference(reference) {
  if (target) {
    this->target = target->Text();
    met = target->MetBy(launcher, reference);
  }
}

bool Figure::Beside(const char* referenceKey) const {
  return reference.key != nullptr && std::strcmp(reference.key, referenceKey) == 0;
}

std::optional<double> Figure::Ratio() const {
  if (reference.key == nullptr || reference.value <= 0) return {};
  return launcher / reference.value;
}

std::string Target::Text() const {
  char text[48];
  switch (kind) {
    case Kind::kRatio:
      std::snprintf(text, sizeof text, "<= %.2fx", bound);
      break;
    case Kind::kMilliseconds:
      std::snprintf(text, sizeof text, "<= %.0f ms", bound);
      break;
    case Kind::kBytes:
      std::snprintf(text, sizeof text, "<= %.0f", bound);
      break;
    case Kind::kMiBAbove:
      std::snprintf(text, sizeof text, "<= baseline+%.0f", bound);
      break;
  }
  return text;
}

bool Target::MetBy(double launcher, const Reference& reference) const {
  switch (kind) {
    case Kind::kRatio:
      return launcher <= bound * reference.value;
    case Kind::kMiBAbove:
      return launcher <= reference.value + bound;
    case Kind::kMilliseconds:
    case Kind::kBytes:
      break;
  }
  return launcher <= bound;
}

namespace {

const char* Verdict(const Figure& f) {
  if (!f.met) return "";
  return *f.met ? "yes" : "NO";
}

}  // namespace

void PrintTable(const std::vector<Figure>& figures) {
  const char* format = "%-46s %10s %10s %10s %21s  %-14s %s\n";
  std::printf(format, "figure", "launcher", "baseline", "wait loop", "ratio", "target", "met");
  for (const Figure& f : figures) {
    const std::string reference = f.reference.key != nullptr ? Number(f.reference.value) : "";
    std::printf(format, f.label, Number(f.launcher).c_str(),
                f.Beside("baseline") ? reference.c_str() : "",
                f.Beside("wait_loop") ? reference.c_str() : "", RatioWithInterval(f).c_str(),
                f.target.c_str(), Verdict(f));
  }
}

void WriteJson(const std::wstring& path, const std::vector<Program>& programs,
               const std::vector<Figure>& figures, const std::vector<Samples>& milliseconds,
               const std::vector<Samples>& millisecondsPerSecond) {
  FILE* out = _wfopen(path.c_str(), L"w");
  if (out == nullptr) Fail("cannot write the JSON file");
  std::fprintf(out, "{\n  \"programs\": {\n");
  for (size_t i = 0; i < programs.size(); ++i) {
    std::fprintf(out, "    \"%s\": \"%s\"%s\n", programs[i].key, JsonText(programs[i].path).c_str(),
                 i + 1 < programs.size() ? "," : "");
  }
  std::fprintf(out, "  },\n  \"figures\": {\n");
  for (size_t i = 0; i < figures.size(); ++i) {
    const Figure& f = figures[i];
    std::fprintf(out, "    \"%s\": {\"label\": \"%s\", \"launcher\": %s", f.key, f.label,
                 Number(f.launcher).c_str());
    if (f.reference.key != nullptr) {
      std::fprintf(out, ", \"%s\": %s", f.reference.key, Number(f.reference.value).c_str());
      if (f.Ratio()) std::fprintf(out, ", \"ratio\": %s", RatioText(f).c_str());
      if (f.interval) {
        std::fprintf(out, ", \"ratio_95\": [%.3f, %.3f]", f.interval->low, f.interval->high);
      }
    }
    if (f.met)
      std::fprintf(out, ", \"target\": \"%s\", \"met\": %s", f.target.c_str(),
                   *f.met ? "true" : "false");
    std::fprintf(out, "}%s\n", i + 1 < figures.size() ? "," : "");
  }
  auto lists = [out](const char* name, const std::vector<Samples>& all, bool last) {
    std::fprintf(out, "  \"%s\": {\n", name);
    for (size_t n = 0; n < all.size(); ++n) {
      std::fprintf(out, "    \"%s\": [", all[n].key);
      const std::vector<double>& v = *all[n].values;
      for (size_t i = 0; i < v.size(); ++i) {
        std::fprintf(out, "%s%s", i > 0 ? ", " : "", Number(v[i]).c_str());
      }
      std::fprintf(out, "]%s\n", n + 1 < all.size() ? "," : "");
    }
    std::fprintf(out, "  }%s\n", last ? "" : ",");
  };
  std::fprintf(out, "  },\n");
  lists("samples_ms", milliseconds, false);
  lists("samples_ms_per_s", millisecondsPerSecond, true);
  std::fprintf(out, "}\n");
  std::fclose(out);
}
