/*
 * Hands the command line to RunProgram and returns its exit status.
 */
#include "venthra/run.h"

int main(int argc, char** argv) {
    return venthra::RunProgram(argc, argv);
}
