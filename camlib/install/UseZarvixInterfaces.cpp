// A C++ program that holds the camera object's interface: the installed headers alone
// declare everything it names.
#include <zarvix_interfaces.h>

#include <cstdio>

int main()
{
    IZarvix* camera = Zarvix_Open(nullptr);
    if (camera) {
        int width = 0, height = 0;
        camera->get_Size(&width, &height);
        std::printf("%d x %d\n", width, height);
        Zarvix_Close(camera);
    }
    return 0;
}
