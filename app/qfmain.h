// The program entry: refuses to run beside another copy, then runs the main menu until it
// closes. Always returns 0.
#pragma once

int QfMain();
