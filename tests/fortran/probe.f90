program probe
end program probe
