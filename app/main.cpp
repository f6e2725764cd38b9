/*
 * Hands the arguments to runLarkspur and returns its exit code.
 */
#include "startup.h"

int main(int argc, char* argv[])
{
    return runLarkspur(argc, argv);
}
