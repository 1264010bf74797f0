// The public header compiles as C++ with every warning on.
#include "ztsql10/ztsql10.h"

int main() { return kyErrorCount() == 0 ? 0 : 1; }
