// A library that is only ever planted where it must not be found.
extern "C" __declspec(dllexport) int BwProbe()
{
    return 1;
}
