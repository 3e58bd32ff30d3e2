; The routine that main calls: result := 2 * sum, then back to return_to.

        .text
        .global double
double:
        rdl #sum
        addl @1, @1
        wrl @1, #result
        rdl #return_to
        jmp @1 !
