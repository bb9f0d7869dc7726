#include "app/frame.h"

int main(int argc, char** argv) {
    return olb::app::main(argc, argv);
}
