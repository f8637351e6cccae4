/*
 * Passes QfMain's result on as the exit status of the process.
 */
#include "app/qfmain.h"

int main() { return QfMain(); }
