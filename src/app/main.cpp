#include "app/program.h"

int main() { return 0; }
