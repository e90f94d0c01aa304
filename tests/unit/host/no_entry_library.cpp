// A shared library that is no application: it has no entry point.
extern "C" int bw_not_an_entry_point()
{
    return 0;
}
