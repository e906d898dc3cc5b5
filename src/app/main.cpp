/*
 * Passes the command line to `lintor::run` and returns its exit code.
 */
#include "app/program.h"

int main(int argc, char **argv) {
    return lintor::run(argc, argv);
}
