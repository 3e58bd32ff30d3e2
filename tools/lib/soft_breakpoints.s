; Software-breakpoint trap handler of the second generation, linked into
; every debug build. The debugger patches a breakpoint's paragraph so that it
; jumps to Software_Breakpoint_Enter_n with the paragraph's own jump target in
; Software_Breakpoint_Entry_n. The handler publishes the trap and spins until
; the debugger clears the trap word, then continues at the exit address,
; which the debugger may have moved. A debug build ends its program by
; jumping to Software_Breakpoint_End.

        .data
        .global Software_Breakpoint_Mutex, Software_Breakpoint_Exit_Address
        .global Software_Breakpoint_Current_Address, Software_Breakpoint_Reag_Need_To_Read
        .global Software_Breakpoint_Reag_Highpc, Software_Breakpoint_Reag_Lowpc
Software_Breakpoint_Mutex:              .word 0
Software_Breakpoint_Exit_Address:       .word 0
Software_Breakpoint_Current_Address:    .word 0
Software_Breakpoint_Reag_Need_To_Read:  .word 0
Software_Breakpoint_Reag_Highpc:        .word 0
Software_Breakpoint_Reag_Lowpc:         .word 0

        .global Software_Breakpoint_Entry_0, Software_Breakpoint_Entry_1, Software_Breakpoint_Entry_2
        .global Software_Breakpoint_Entry_3, Software_Breakpoint_Entry_4, Software_Breakpoint_Entry_5
        .global Software_Breakpoint_Entry_6, Software_Breakpoint_Entry_7, Software_Breakpoint_Entry_8
        .global Software_Breakpoint_Entry_9
Software_Breakpoint_Entry_0:    .word 0
Software_Breakpoint_Entry_1:    .word 0
Software_Breakpoint_Entry_2:    .word 0
Software_Breakpoint_Entry_3:    .word 0
Software_Breakpoint_Entry_4:    .word 0
Software_Breakpoint_Entry_5:    .word 0
Software_Breakpoint_Entry_6:    .word 0
Software_Breakpoint_Entry_7:    .word 0
Software_Breakpoint_Entry_8:    .word 0
Software_Breakpoint_Entry_9:    .word 0

        .text
        .global Software_Breakpoint_Enter_0, Software_Breakpoint_Enter_1, Software_Breakpoint_Enter_2
        .global Software_Breakpoint_Enter_3, Software_Breakpoint_Enter_4, Software_Breakpoint_Enter_5
        .global Software_Breakpoint_Enter_6, Software_Breakpoint_Enter_7, Software_Breakpoint_Enter_8
        .global Software_Breakpoint_Enter_9, Software_Breakpoint_End, Software_Breakpoint_Reag_Read

; Entry n: exit address := entry word n, current address := the paragraph
; that jumped here (LASTADDR, r58), trap word := 0xDEADBEEF.
Software_Breakpoint_Enter_0:
        rdl #Software_Breakpoint_Entry_0
        wrl @1, #Software_Breakpoint_Exit_Address
        getl r58
        wrl @1, #Software_Breakpoint_Current_Address
        getl #0xDEADBEEF
        wrl @1, #Software_Breakpoint_Mutex
        jmp #Software_Breakpoint_Wait !
Software_Breakpoint_Enter_1:
        rdl #Software_Breakpoint_Entry_1
        wrl @1, #Software_Breakpoint_Exit_Address
        getl r58
        wrl @1, #Software_Breakpoint_Current_Address
        getl #0xDEADBEEF
        wrl @1, #Software_Breakpoint_Mutex
        jmp #Software_Breakpoint_Wait !
Software_Breakpoint_Enter_2:
        rdl #Software_Breakpoint_Entry_2
        wrl @1, #Software_Breakpoint_Exit_Address
        getl r58
        wrl @1, #Software_Breakpoint_Current_Address
        getl #0xDEADBEEF
        wrl @1, #Software_Breakpoint_Mutex
        jmp #Software_Breakpoint_Wait !
Software_Breakpoint_Enter_3:
        rdl #Software_Breakpoint_Entry_3
        wrl @1, #Software_Breakpoint_Exit_Address
        getl r58
        wrl @1, #Software_Breakpoint_Current_Address
        getl #0xDEADBEEF
        wrl @1, #Software_Breakpoint_Mutex
        jmp #Software_Breakpoint_Wait !
Software_Breakpoint_Enter_4:
        rdl #Software_Breakpoint_Entry_4
        wrl @1, #Software_Breakpoint_Exit_Address
        getl r58
        wrl @1, #Software_Breakpoint_Current_Address
        getl #0xDEADBEEF
        wrl @1, #Software_Breakpoint_Mutex
        jmp #Software_Breakpoint_Wait !
Software_Breakpoint_Enter_5:
        rdl #Software_Breakpoint_Entry_5
        wrl @1, #Software_Breakpoint_Exit_Address
        getl r58
        wrl @1, #Software_Breakpoint_Current_Address
        getl #0xDEADBEEF
        wrl @1, #Software_Breakpoint_Mutex
        jmp #Software_Breakpoint_Wait !
Software_Breakpoint_Enter_6:
        rdl #Software_Breakpoint_Entry_6
        wrl @1, #Software_Breakpoint_Exit_Address
        getl r58
        wrl @1, #Software_Breakpoint_Current_Address
        getl #0xDEADBEEF
        wrl @1, #Software_Breakpoint_Mutex
        jmp #Software_Breakpoint_Wait !
Software_Breakpoint_Enter_7:
        rdl #Software_Breakpoint_Entry_7
        wrl @1, #Software_Breakpoint_Exit_Address
        getl r58
        wrl @1, #Software_Breakpoint_Current_Address
        getl #0xDEADBEEF
        wrl @1, #Software_Breakpoint_Mutex
        jmp #Software_Breakpoint_Wait !
Software_Breakpoint_Enter_8:
        rdl #Software_Breakpoint_Entry_8
        wrl @1, #Software_Breakpoint_Exit_Address
        getl r58
        wrl @1, #Software_Breakpoint_Current_Address
        getl #0xDEADBEEF
        wrl @1, #Software_Breakpoint_Mutex
        jmp #Software_Breakpoint_Wait !
Software_Breakpoint_Enter_9:
        rdl #Software_Breakpoint_Entry_9
        wrl @1, #Software_Breakpoint_Exit_Address
        getl r58
        wrl @1, #Software_Breakpoint_Current_Address
        getl #0xDEADBEEF
        wrl @1, #Software_Breakpoint_Mutex
        jmp #Software_Breakpoint_Wait !

; The program's end: the exit address is this label itself.
Software_Breakpoint_End:
        getl #Software_Breakpoint_End
        wrl @1, #Software_Breakpoint_Exit_Address
        getl r58
        wrl @1, #Software_Breakpoint_Current_Address
        getl #0xDEADBEEF
        wrl @1, #Software_Breakpoint_Mutex
        jmp #Software_Breakpoint_Wait !

; Spin while the trap word is set; serve register reads meanwhile.
Software_Breakpoint_Wait:
        rdl #Software_Breakpoint_Mutex
        jne @1, #Software_Breakpoint_Busy
        je @2, #Software_Breakpoint_Leave !
Software_Breakpoint_Busy:
        rdl #Software_Breakpoint_Reag_Need_To_Read
        jne @1, #Software_Breakpoint_Reag_Read
        je @2, #Software_Breakpoint_Wait !
; The debugger writes the wanted register number into the F2 field of the
; first instruction here.
Software_Breakpoint_Reag_Read:
        getq r0
        wrl @1, #Software_Breakpoint_Reag_Lowpc
        slrq @2, #32
        wrl @1, #Software_Breakpoint_Reag_Highpc
        getl #0
        wrl @1, #Software_Breakpoint_Reag_Need_To_Read
        jmp #Software_Breakpoint_Wait !
Software_Breakpoint_Leave:
        rdl #Software_Breakpoint_Exit_Address
        jmp @1 !
