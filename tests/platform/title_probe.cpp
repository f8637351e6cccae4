// Prints the application's default title, which comes from the name this program file has.
#include "vcl/forms.h"

#include <iostream>

int main()
{
    std::cout << Application->Title();
    return 0;
}
