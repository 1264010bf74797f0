// The public headers compile as C++ with every warning on, and a C++ caller can derive from
// the exported classes: their vtables and type information come from the shared library.
#include <typeinfo>

#include "ztsql10/SqlFrom.hpp"
#include "ztsql10/ztsql10.h"

namespace {

class CountingFrom : public SqlFrom {
 public:
  int compare(const SqlFrom& other) const override {
    ++compared;
    return SqlFrom::compare(other);
  }
  mutable int compared = 0;
};

}  // namespace

int main() {
  CountingFrom derived;
  const SqlFrom& base = derived;
  CountingFrom other;
  base.compare(other);
  const bool typed = dynamic_cast<const CountingFrom*>(&base) != nullptr &&
                     typeid(base) != typeid(SqlFrom) && derived.compared == 1;
  return kyErrorCount() == 0 && typed ? 0 : 1;
}
