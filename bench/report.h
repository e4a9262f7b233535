// report.h - the bench's tables and its goals.
//
// Every goal is judged once, where its figure is printed, and counted; the
// last lines of the output say how many were met and which were missed:
//   goals: M of N met
//   missed: WHAT (FIGURE); ...
#ifndef BENCH_REPORT_H
#define BENCH_REPORT_H

#include <optional>
#include <string>
#include <vector>

#include "measure.h"

namespace bench {

class Goals {
public:
    // Counts one goal; returns the word for its table cell.
    const char* Judge(bool met, const std::string& what);
    void PrintSummary() const;

private:
    int judged_ = 0;
    std::vector<std::string> missed_;
};

// "min median max" in milliseconds, in columns `width` wide; dashes when
// there is no spread.
std::string SpreadCells(const std::optional<Spread>& spread, int width);

std::string Ms(double ms, int decimals = 2);

}  // namespace bench

#endif  // BENCH_REPORT_H
